#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// What a user reads for a failure the system threw, without needing memory to say it.
inline const char* reasonOf(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        return "out of memory";
    return error.what();
}

// Threads of their own for the workers, joined whatever happens: while any
// runs, the message thread keeps dispatching, as they may be waiting on it.
// A thread started waits for go(), so that all can be made before any works.
class Workers
{
public:
    explicit Workers(std::atomic<bool>& abandonFlag) : abandon(abandonFlag) {}
    ~Workers()
    {
        abandon = true;
        go();
        while (!allEnded())
            try
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            }
            catch (...)
            {
            }
        for (auto& thread : threads)
            thread.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Empty where the thread started; why it could not otherwise.
    template <typename Work> juce::String start(Work work)
    {
        try
        {
            threads.emplace_back(
                [this, work]
                {
                    started.wait();
                    work();
                    ++ended;
                });
            return {};
        }
        catch (const std::system_error& error)
        {
            return error.code().message();
        }
        catch (const std::exception& error)
        {
            return reasonOf(error);
        }
    }
    void go() { started.signal(); }
    size_t count() const { return threads.size(); }
    bool allEnded() const { return ended == threads.size(); }

private:
    std::atomic<bool>& abandon;
    juce::WaitableEvent started{true};
    std::vector<std::thread> threads;
    std::atomic<size_t> ended{0};
};

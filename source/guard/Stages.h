#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// Where an instance is in its life, and which of a host's calls each stage
// and thread allows: one table that every format's adapter consults before
// it hands a call on.
namespace guard
{
enum class Stage : std::uint8_t
{
    created,
    initialised,
    active,
    processing,
    destroyed
};

enum class Call : std::uint8_t
{
    init,
    activate,
    deactivate,
    startProcessing,
    stopProcessing,
    process,
    reset,
    // Parameter changes outside a block.
    flush,
    // Anything else of the main thread's: parameters' texts, state, editor.
    mainThread,
    destroy
};

// Who makes a call: the main thread, the host's audio thread, or a thread
// from inside the instance's own process call.
enum class Caller : std::uint8_t
{
    mainThread,
    audioThread,
    insideProcess
};

class Stages
{
public:
    Stage now() const { return stage; }
    void enter(Stage next) { stage = next; }

    // Whether `call` may come now from `caller`. A block or a flush never
    // comes from inside a block.
    bool allows(Call call, Caller caller) const;

private:
    Stage stage = Stage::created;
};

// The thread inside an instance's process call, if any. Kept per instance
// rather than per thread: a thread's own storage in a loaded module is made
// on its first use, which on a host's audio thread would be an allocation.
class ProcessingThread
{
public:
    // Marks the calling thread as inside; false, marking nothing, when a
    // thread already is (a block from inside a block, or two at once).
    bool enter();
    void leave() { inside.store(std::thread::id{}, std::memory_order_release); }
    bool isCallingThread() const
    {
        return inside.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

private:
    std::atomic<std::thread::id> inside{};
};

// A process call's mark for its life, left on every way out.
class InsideProcess
{
public:
    explicit InsideProcess(ProcessingThread& thread) : marked(thread), entered(thread.enter()) {}
    ~InsideProcess()
    {
        if (entered)
            marked.leave();
    }
    InsideProcess(const InsideProcess&) = delete;
    InsideProcess& operator=(const InsideProcess&) = delete;

    // Whether the call may go on: no other was inside.
    bool mayGoOn() const { return entered; }

private:
    ProcessingThread& marked;
    const bool entered;
};
} // namespace guard

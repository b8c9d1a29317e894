#pragma once

#include <cstdint>

// Where an instance is in its life, and which of a host's calls each stage
// and thread allows: one table that every format's adapter consults before
// it hands a call on. A host's audio thread is whichever thread is inside a
// process call, or the one the host's own check names.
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
    // Anything else of the main thread's: parameters' texts, state, editor.
    mainThread,
    destroy
};

class Stages
{
public:
    Stage now() const { return stage; }
    void enter(Stage next) { stage = next; }

    // Whether `call` may come now, from a thread that is (or is not) the
    // host's audio thread.
    bool allows(Call call, bool onAudioThread) const;

private:
    Stage stage = Stage::created;
};

// Marks the calling thread as inside a process call for the marker's life.
class InsideProcess
{
public:
    InsideProcess();
    ~InsideProcess();
    InsideProcess(const InsideProcess&) = delete;
    InsideProcess& operator=(const InsideProcess&) = delete;

    // Whether the calling thread is inside a process call of any instance.
    static bool here();
};
} // namespace guard

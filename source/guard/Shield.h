#pragma once

// Runs a call from a host so that nothing thrown inside can cross a C or COM
// interface: an exception that reaches a host's frames ends the host. What
// fails that way answers as the call's own failure.
namespace guard
{
template <typename Value, typename Call> Value shielded(Value failure, Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        return failure;
    }
}

// The same for a call that answers nothing.
template <typename Call> void shieldedCall(Call&& call) noexcept
{
    try
    {
        call();
    }
    catch (...)
    {
    }
}
} // namespace guard

#pragma once

#include <type_traits>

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

// A C callback that answers `failure` when anything is thrown inside it; by
// default its result type's zero (false, 0, null), what most C interfaces
// take for a failure.
template <auto function, auto... failure> struct Shielded;
template <typename Result, typename... Args, Result (*function)(Args...), auto... failure>
struct Shielded<function, failure...>
{
    static Result call(Args... args) noexcept
    {
        try
        {
            return function(args...);
        }
        catch (...)
        {
            if constexpr (!std::is_void_v<Result>)
                return Result{failure...};
        }
    }
};
template <auto function, auto... failure>
inline constexpr auto shieldedCallback = &Shielded<function, failure...>::call;
} // namespace guard

#pragma once
// The two answers of a decision table (the power's, the tuner's): a refusal
// leaves the state as it was and asks for nothing; a decision taken starts
// from the state as it was, and the table writes what changes.

namespace decisiontable {

// `Decision` has the fields `taken`, `next` (the state decided on) and
// `why` (a static text for the log).
template <typename Decision>
Decision refuse(const decltype(Decision::next)& state, const char* why)
{
    Decision d;
    d.next = state;
    d.why = why;
    return d;
}

template <typename Decision>
Decision take(const decltype(Decision::next)& state, const char* why)
{
    Decision d = refuse<Decision>(state, why);
    d.taken = true;
    return d;
}

}  // namespace decisiontable

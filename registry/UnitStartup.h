// Units that register picture formats start in an order the program states, not in the order
// the linker runs static initialisers, and end in the reverse order before the registry goes.
#pragma once

#include <cstddef>
#include <vector>

struct TUnit {
    const char* Name;
    void (*Start)();
    void (*Finish)();
};

// Starts the units in the given order when created and finishes the started ones in reverse
// order when destroyed. A unit whose start fails is not finished; the units started before it
// are finished before the failure passes on.
class TUnitLifetime {
public:
    explicit TUnitLifetime(std::vector<TUnit> units);
    ~TUnitLifetime();
    TUnitLifetime(const TUnitLifetime&) = delete;
    TUnitLifetime& operator=(const TUnitLifetime&) = delete;

private:
    void FinishStarted();

    std::vector<TUnit> units_;
    size_t started_ = 0;
};

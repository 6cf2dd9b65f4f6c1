#pragma once

// Work that outlives the command that started it (a sign-in's listener waiting for the browser).
// A front that ends the process after one call, such as the command line, waits for it first.
namespace pocavel::background {

// Counts as running from construction to destruction.
class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// Returns once no Hold exists.
void wait_idle();

}  // namespace pocavel::background

#pragma once

#include "hostsim/Journal.h"

namespace hostsim {

// The body of a host operation that has nothing to do on the stand-in: it records the
// call in the journal, named as given ("Class::Operation"), and reads as the zero value
// of whatever the operation returns. A body is one line:
//
//   unsigned char Tavo_Player::Suspend() { return hostsim::IdleBody("Tavo_Player::Suspend"); }
//   void Tavo_Player::ResetSignalCount() { hostsim::IdleBody("Tavo_Player::ResetSignalCount"); }
class IdleBody {
public:
    explicit IdleBody(const char* operation) { Journal::call(operation); }

    template <typename Result>
    operator Result() const {  // NOLINT(google-explicit-constructor): reads as any result
        return Result{};
    }
};

}  // namespace hostsim

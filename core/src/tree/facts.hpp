// What a tree may hold that an output format cannot: the checks before
// writing walk a document only for what its producers say it may hold.
//
// Every producer of values (a reader, an override, an environment value,
// interpolation) states the facts of what it made, in one place of its own.
// The default is that anything may be there, so a producer that says
// nothing leaves every check in place rather than skipping one.
#pragma once

namespace plyx {

struct Facts {
  enum : unsigned {
    kNull = 1u << 0,          // TOML has no null
    kBigUnsigned = 1u << 1,   // TOML integers are signed 64-bit
    kNonFinite = 1u << 2,     // JSON has no inf or nan
    kBadDatetime = 1u << 3,   // a date-time whose text does not parse
  };
  unsigned may_hold = kNull | kBigUnsigned | kNonFinite | kBadDatetime;

  static Facts none() { return Facts{0}; }
  bool may(unsigned what) const { return (may_hold & what) != 0; }
  Facts& operator|=(Facts other) {
    may_hold |= other.may_hold;
    return *this;
  }
};

}  // namespace plyx

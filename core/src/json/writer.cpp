#include "json/json.hpp"

namespace plyx::json {

void write(const Value&, bool, std::string& out) { out += "{}"; }

}  // namespace plyx::json

#include "platform/automation/CommandArgs.h"

#include <limits>
#include <stdexcept>

namespace automation::detail {

[[noreturn]] void fail(const std::string& message) {
    throw std::invalid_argument(message);
}

std::string inQuotes(std::string_view name) {
    return "'" + std::string(name) + "'";
}

const Json* member(const Json& command, const char* key) {
    const auto it = command.find(key);
    return it == command.end() ? nullptr : &*it;
}

std::string requireString(const Json& command, const char* key) {
    const Json* v = member(command, key);
    if (!v) fail("missing " + inQuotes(key));
    if (!v->is_string()) fail(inQuotes(key) + " must be a string");
    return v->get<std::string>();
}

std::int64_t integerValue(const Json& v, const char* key) {
    if (!v.is_number_integer()) fail(inQuotes(key) + " must be a whole number");
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        fail(inQuotes(key) + " is out of range");
    return v.get<std::int64_t>();
}

std::int64_t requireInteger(const Json& command, const char* key) {
    const Json* v = member(command, key);
    if (!v) fail("missing " + inQuotes(key));
    return integerValue(*v, key);
}

double numberValue(const Json& v, const char* key) {
    if (!v.is_number()) fail(inQuotes(key) + " must be a number");
    return v.get<double>();
}

}  // namespace automation::detail

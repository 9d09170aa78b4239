#pragma once
// FieldTable: the one place where a component lists its inspectable fields and public operations,
// by name. The automation driver and debug tools read it; nothing else reflects on components.
//
//   void describe(FieldTable& t) override {
//       t.field("groundObstacleVelocity", groundObstacleVelocity);   // read and write
//       t.readOnly("gameEnded", gameEnded);
//       t.method("Ressurrect", [this] { Ressurrect(); });
//   }
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Math.h"
#include "engine/Ref.h"

namespace engine {

using Json = nlohmann::json;
class SceneObject;
class Component;

// A field that refers to an object or component is shown as {"$object": id} (or null when empty or
// gone); the automation driver expands it into a full object reference.
Json objectRefJson(const SceneObject* object);
Json componentRefJson(const Component* component);

template <class T>
Json toJson(const T& value) {
    if constexpr (std::is_same_v<T, Vec3>) {
        return Json::array({value.x, value.y, value.z});
    } else if constexpr (std::is_same_v<T, Vec2>) {
        return Json::array({value.x, value.y});
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<std::underlying_type_t<T>>(value);
    } else {
        return Json(value);
    }
}
template <class T>
Json toJson(const Ref<T>& ref) {
    if constexpr (std::is_base_of_v<SceneObject, T>) {
        return objectRefJson(ref.get());
    } else {
        return componentRefJson(ref.get());
    }
}
template <class T>
Json toJson(T* const& ptr) {
    if constexpr (std::is_base_of_v<SceneObject, T>) {
        return objectRefJson(ptr);
    } else {
        return componentRefJson(ptr);
    }
}
template <class T>
Json toJson(const std::vector<T>& values) {
    Json out = Json::array();
    for (const auto& v : values)
        out.push_back(toJson(v));
    return out;
}

namespace detail {
// An integer that fits the field's type; a bigger or negative one would silently wrap.
template <class I>
I integerFromJson(const Json& j) {
    if (!j.is_number_integer()) throw std::invalid_argument("expected an integer");
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (!std::in_range<I>(v)) throw std::invalid_argument("the integer " + j.dump() + " is out of range");
        return static_cast<I>(v);
    }
    const auto v = j.get<std::int64_t>();
    if (!std::in_range<I>(v)) throw std::invalid_argument("the integer " + j.dump() + " is out of range");
    return static_cast<I>(v);
}
// A number that the field's floating type can hold; a double beyond a float's range would become
// infinity (and the conversion is undefined), so it is refused.
template <class F>
F floatFromJson(const Json& j, const char* expected = "expected a number") {
    if (!j.is_number()) throw std::invalid_argument(expected);
    const double v = j.get<double>();
    if (!(std::abs(v) <= static_cast<double>(std::numeric_limits<F>::max())))
        throw std::invalid_argument("the number " + j.dump() + " is beyond the range of the field");
    return static_cast<F>(v);
}
}  // namespace detail

// Throws std::invalid_argument with a clear message when the JSON value has the wrong type.
template <class T>
T fromJson(const Json& j) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) throw std::invalid_argument("expected a boolean");
        return j.get<bool>();
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(detail::integerFromJson<std::underlying_type_t<T>>(j));
    } else if constexpr (std::is_integral_v<T>) {
        return detail::integerFromJson<T>(j);
    } else if constexpr (std::is_floating_point_v<T>) {
        return detail::floatFromJson<T>(j);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!j.is_string()) throw std::invalid_argument("expected a string");
        return j.get<std::string>();
    } else if constexpr (std::is_same_v<T, Vec3>) {
        if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number())
            throw std::invalid_argument("expected [x, y, z]");
        return Vec3{detail::floatFromJson<float>(j[0]), detail::floatFromJson<float>(j[1]),
                    detail::floatFromJson<float>(j[2])};
    } else if constexpr (std::is_same_v<T, Vec2>) {
        if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
            throw std::invalid_argument("expected [x, y]");
        return Vec2{detail::floatFromJson<float>(j[0]), detail::floatFromJson<float>(j[1])};
    } else {
        static_assert(sizeof(T) == 0, "no conversion from JSON for this field type");
    }
}

class FieldTable {
  public:
    struct Field {
        std::string name;
        std::function<Json()> get;
        std::function<void(const Json&)> set;  // empty for read-only fields
    };
    struct Method {
        std::string name;
        std::function<Json(const Json& args)> call;
    };

    template <class T>
    void field(std::string name, T& ref) {
        fields_.push_back({std::move(name), [&ref] { return toJson(ref); },
                           [&ref](const Json& j) { ref = fromJson<std::remove_cv_t<T>>(j); }});
    }
    template <class T>
    void readOnly(std::string name, const T& ref) {
        fields_.push_back({std::move(name), [&ref] { return toJson(ref); }, {}});
    }
    void computed(std::string name, std::function<Json()> get, std::function<void(const Json&)> set = {}) {
        fields_.push_back({std::move(name), std::move(get), std::move(set)});
    }
    // A public operation without arguments or result.
    void method(std::string name, std::function<void()> fn) {
        methods_.push_back({std::move(name), [fn = std::move(fn)](const Json&) {
                                fn();
                                return Json();
                            }});
    }
    // A public operation with JSON arguments (an array) and a JSON result.
    void methodJson(std::string name, std::function<Json(const Json&)> fn) {
        methods_.push_back({std::move(name), std::move(fn)});
    }

    const Field* findField(std::string_view name) const {
        for (const auto& f : fields_)
            if (f.name == name) return &f;
        return nullptr;
    }
    const Method* findMethod(std::string_view name) const {
        for (const auto& m : methods_)
            if (m.name == name) return &m;
        return nullptr;
    }
    const std::vector<Field>& fields() const { return fields_; }
    const std::vector<Method>& methods() const { return methods_; }

  private:
    std::vector<Field> fields_;
    std::vector<Method> methods_;
};

}  // namespace engine

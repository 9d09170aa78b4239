#pragma once
// Services: the outside services of one engine, found by their type.
//
// A service is a narrow interface (the ad network, the web client, the saved state, ...) with a
// header of its own, which only its users include. The program wires the implementation it chose
// before the first scene starts, and code asks for it by type:
//
//   engine.setService<engine::WebClient>(std::make_shared<platform::CurlWebClient>(...));
//   engine::WebClient& web = engine.service<engine::WebClient>();   // in a component: service<T>()
//
// A test wires a fake the same way, on its own engine: nothing is global, so two engines in one
// program each have their own. A service that is not set is its default, made on first ask when the
// service's header declares one (ServiceDefault below: an ad network that never fills, a web client
// that fails at once, an outbox in memory); a service without a default has none, and find<T>()
// answers nullptr for it. Setting nullptr puts the default back.
//
// The table is set up and read on the frame loop. A service that other threads call keeps what
// they need of it itself (the ad network's callbacks post through the engine's door).
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace engine {

// What a service is when nobody set one: nullptr (none), unless the service's header specialises
// this next to the interface.
template <class T>
struct ServiceDefault {
    static std::shared_ptr<T> make() { return nullptr; }
};

class Services {
  public:
    // Sets a service (nullptr: back to its default).
    template <class T>
    void set(std::shared_ptr<T> service) {
        static_assert(sizeof(T) > 0, "include the service's header");
        Entry& e = entry(keyOf<T>());
        e.made = true;
        if (!service) service = ServiceDefault<T>::make();
        e.raw = service.get();
        e.owner = std::move(service);
    }
    // The service, or its default (made now if it was not yet); nullptr when it has neither.
    template <class T>
    T* find() const {
        // A complete type: its header (and so its default) is in view.
        static_assert(sizeof(T) > 0, "include the service's header");
        Entry& e = entry(keyOf<T>());
        if (!e.made) const_cast<Services*>(this)->set<T>(nullptr);
        return static_cast<T*>(e.raw);
    }
    // The service; a service with no default and none set is an error of the program's wiring.
    template <class T>
    T& get() const {
        if (T* service = find<T>()) return *service;
        throw std::logic_error(std::string("no service of type ") + typeid(T).name() + " is set");
    }
    // For holders that must keep the service alive beyond a call (a callback on another thread).
    template <class T>
    std::shared_ptr<T> shared() const {
        find<T>();
        return std::static_pointer_cast<T>(entry(keyOf<T>()).owner);
    }

  private:
    struct Entry {
        std::shared_ptr<void> owner;
        void* raw = nullptr;
        bool made = false;
    };
    static std::size_t newKey();
    template <class T>
    static std::size_t keyOf() {
        static const std::size_t key = newKey();
        return key;
    }
    Entry& entry(std::size_t key) const {
        if (key >= entries_.size()) entries_.resize(key + 1);
        return entries_[key];
    }
    // Defaults are made on first ask, also through a const engine.
    mutable std::vector<Entry> entries_;
};

// A service the caller keeps alive itself (an object on main's stack), set without ownership.
template <class T>
std::shared_ptr<T> unowned(T& service) {
    return std::shared_ptr<T>(std::shared_ptr<T>(), &service);
}

}  // namespace engine

#pragma once
// Ref<T>: a reference to a scene object or component that knows when its target has gone.
// Every object and component owns a lifetime token; a Ref keeps a weak view of it, so asking a Ref
// for its target after the target was destroyed gives nullptr instead of a dangling pointer.
#include <memory>

namespace engine {

using LifeToken = std::shared_ptr<const int>;

class Lifetime {
public:
    Lifetime() : token_(std::make_shared<const int>(0)) {}
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    std::weak_ptr<const int> weak() const { return token_; }
    void end() { token_.reset(); }
    bool ended() const { return !token_; }

private:
    LifeToken token_;
};

template <class U>
concept HasLifetime = requires(const U& u) { u.lifetime().weak(); };

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Any type with a lifetime() member (SceneObject, Component) can be referred to.
    template <HasLifetime U>
    Ref(U* target) : ptr_(target), life_(target ? target->lifetime().weak() : std::weak_ptr<const int>{}) {}
    template <HasLifetime U>
    Ref(U& target) : Ref(&target) {}

    T* get() const { return life_.expired() ? nullptr : ptr_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // True when the Ref once pointed at something that has since been destroyed.
    bool gone() const { return ptr_ != nullptr && life_.expired(); }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }
    void reset() { *this = Ref(); }

private:
    T* ptr_ = nullptr;
    std::weak_ptr<const int> life_;
};

}  // namespace engine

#pragma once
// Ref<T>: a reference to a scene object or component that knows when its target has gone.
// Every object and component owns a lifetime token; a Ref keeps a weak view of it, so asking a Ref
// for its target after the target was destroyed gives nullptr instead of a dangling pointer.
#include <atomic>
#include <memory>
#include <thread>

namespace engine {

using LifeToken = std::shared_ptr<const int>;

class Lifetime {
  public:
    Lifetime() : token_(&kAlive, Release{&released_}) {}
    ~Lifetime() { end(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    std::weak_ptr<const int> weak() const { return token_; }
    // An event handler called on another thread holds the token while it runs (see Event.h), so
    // ending waits until every such call has returned: the target's memory outlives them all.
    void end() {
        if (!token_) return;
        token_.reset();
        while (!released_.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
    bool ended() const { return !token_; }

  private:
    static constexpr int kAlive = 0;
    // Runs where the last holder lets go of the token.
    struct Release {
        std::atomic<bool>* released;
        void operator()(const int*) const { released->store(true, std::memory_order_release); }
    };
    std::atomic<bool> released_{false};
    LifeToken token_;
};

template <class U>
concept HasLifetime = requires(const U& u) {
    u.lifetime().weak();
};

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

#pragma once
// A process-wide service behind an interface of our own: the real (Linux)
// implementation by default, a fake while a test holds a ScopedOverride.
//
// Usage, for an interface `Foo` with a Linux implementation `LinuxFoo`:
//   Foo& foo_backend();                               // in foo.h
//   Foo& foo_backend() { return Seam<Foo>::get<LinuxFoo>(); }   // in foo.cpp
//   Seam<Foo>::ScopedOverride fake_scope(&fake);      // in a test
//
// Overrides are meant for tests; installing one while other threads use the
// service is safe (the pointer is atomic) but the fake must outlive its use.
// The real service is never destroyed: a thread still blocked in it when the
// process ends (a probe on a dead share) must find it whole when it returns.

#include <atomic>

namespace plx_platform {

template <class Iface>
class Seam {
public:
    template <class Default>
    static Iface& get() {
        if (Iface* o = override_.load(std::memory_order_acquire)) return *o;
        static Default& real = *new Default;
        return real;
    }

    class ScopedOverride {
    public:
        explicit ScopedOverride(Iface* fake) : previous_(override_.exchange(fake)) {}
        ~ScopedOverride() { override_.store(previous_); }
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;

    private:
        Iface* previous_;
    };

private:
    static inline std::atomic<Iface*> override_{nullptr};
};

}  // namespace plx_platform

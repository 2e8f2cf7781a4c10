// The one way the program keeps state that must outlive everything: a
// registry that objects reach from their destructors, or that a thread still
// running when the program ends comes back to.
//
// An object's static destructor runs in the reverse order of construction,
// so an ordinary static registry can be gone while a window, a record or a
// path that goes during the program's exit still reaches for it. A
// TNeverDestroyed<T> made as a function-local static holds a T made on the
// first call (thread-safe, as every function-local static) and never
// destroys it: it is there until the process ends, its exit included. What
// the T holds is left to the system.
//
//     TRegistry& Registry() {
//         static TNeverDestroyed<TRegistry> registry;
//         return *registry;
//     }
//
// Pure: no Qt, no system call. Not copyable; a T of its own for each static.
#pragma once

#include <new>
#include <utility>

template <class T>
class TNeverDestroyed {
public:
    template <class... A>
    explicit TNeverDestroyed(A&&... Args) : FValue(::new (static_cast<void*>(FStorage)) T(std::forward<A>(Args)...)) {}
    TNeverDestroyed(const TNeverDestroyed&) = delete;
    TNeverDestroyed& operator=(const TNeverDestroyed&) = delete;
    // No destructor of its own: the T's is never called, and a static of this
    // type registers nothing to run at exit.

    T& operator*() const { return *FValue; }
    T* operator->() const { return FValue; }

private:
    alignas(T) unsigned char FStorage[sizeof(T)];
    T* const FValue;
};

#pragma once
// The scene's registry of shared pieces, looked up by type: the clock, tasks, tweens and input that
// the scene owns, and whatever the host provides (saved data, log, clipboard, URL opener). It
// holds references only; whoever provides a service keeps it alive while the scene runs (or
// withdraws it). Main thread only.
#include <cassert>
#include <typeindex>
#include <unordered_map>

namespace engine {

class Services {
public:
    // Registers `service` under its type T, replacing an earlier one of that type.
    template <typename T>
    void Provide(T& service) {
        entries_[std::type_index(typeid(T))] = &service;
    }

    template <typename T>
    void Withdraw() {
        entries_.erase(std::type_index(typeid(T)));
    }

    // The service of type T, or nullptr when none was provided.
    template <typename T>
    T* Find() const {
        auto it = entries_.find(std::type_index(typeid(T)));
        return it == entries_.end() ? nullptr : static_cast<T*>(it->second);
    }

    // The service of type T; providing it first is the caller's duty.
    template <typename T>
    T& Get() const {
        T* service = Find<T>();
        assert(service != nullptr && "service was not provided");
        return *service;
    }

private:
    std::unordered_map<std::type_index, void*> entries_;
};

}  // namespace engine

#pragma once
// A list of listeners that a widget fires (a button's click, a field's change). Listeners run in
// the order they were added; one may add or remove listeners while the event fires: the call
// runs the listeners that were there when it began. (Objects are destroyed at the end of a frame,
// so a listener that destroys the widget's object leaves the event intact for the rest of the
// call.) Main thread only.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

using ListenerId = std::uint64_t;

template <typename... Args>
class UiEvent {
public:
    using Listener = std::function<void(Args...)>;

    ListenerId AddListener(Listener listener) {
        ListenerId id = ++lastId_;
        listeners_.push_back(Entry{id, std::move(listener)});
        return id;
    }
    void RemoveListener(ListenerId id) {
        std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
    }
    void RemoveAllListeners() { listeners_.clear(); }
    std::size_t ListenerCount() const { return listeners_.size(); }

    void Invoke(Args... args) const {
        std::vector<Entry> snapshot = listeners_;
        for (const auto& entry : snapshot) {
            entry.listener(args...);
        }
    }

private:
    struct Entry {
        ListenerId id = 0;
        Listener listener;
    };

    std::vector<Entry> listeners_;
    ListenerId lastId_ = 0;
};

}  // namespace engine

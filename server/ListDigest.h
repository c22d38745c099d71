#pragma once
// A digest of a set of encoded items (the code objects of the list) that follows each change in
// constant time: every item is hashed once, when it is added, and the item hashes are summed, so
// removing one subtracts its hash again and the order of changes does not matter. Two instances
// holding the same items therefore give the same Tag. Not thread-safe; its owner locks.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace server {

class ListDigest {
public:
    using ItemHash = std::array<std::uint64_t, 2>;

    static ItemHash HashItem(std::string_view encoded);
    void Add(const ItemHash& item);
    void Remove(const ItemHash& item);
    void Clear() { *this = ListDigest{}; }
    // A quoted strong validator for the set, e.g. "\"3f1c...\"": 32 hex digits.
    std::string Tag() const;

private:
    ItemHash sum_{};
    std::uint64_t count_ = 0;
};

}  // namespace server

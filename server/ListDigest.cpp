#include "server/ListDigest.h"

#include <sodium.h>

#include <cstring>

namespace server {
namespace {

// Changes whenever the encoding of an item or of the list around the items changes, so a newer
// build never answers 304 to a body an older one served.
constexpr std::string_view kFormat = "keyfinch code list 1";

}  // namespace

ListDigest::ItemHash ListDigest::HashItem(std::string_view encoded) {
    std::array<unsigned char, 16> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(encoded.data()),
                       encoded.size(), nullptr, 0);
    ItemHash item{};
    std::memcpy(item.data(), hash.data(), hash.size());
    return item;
}

void ListDigest::Add(const ItemHash& item) {
    sum_[0] += item[0];
    sum_[1] += item[1];
    ++count_;
}

void ListDigest::Remove(const ItemHash& item) {
    sum_[0] -= item[0];
    sum_[1] -= item[1];
    --count_;
}

std::string ListDigest::Tag() const {
    // The sums are mixed once more, with the count and the format, so that the tag gives nothing
    // of the sums away and two sets of different sizes never share it by arithmetic accident.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 16);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kFormat.data()), kFormat.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(sum_.data()), sizeof(sum_));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&count_), sizeof(count_));
    std::array<unsigned char, 16> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    std::array<char, hash.size() * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
    return std::string("\"") + hex.data() + "\"";
}

}  // namespace server

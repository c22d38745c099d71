#include "BoundedJson.h"

#include <fmt/format.h>

namespace common {
namespace {

// A first pass over the text that keeps nothing but the depth, and stops the moment it is too
// deep, so neither a tree nor a stack of that depth is ever built.
template <typename BasicJson>
class DepthCheck final : public nlohmann::json_sax<BasicJson> {
public:
    using Base = nlohmann::json_sax<BasicJson>;

    explicit DepthCheck(int maxDepth) : maxDepth_(maxDepth) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(typename Base::number_integer_t) override { return true; }
    bool number_unsigned(typename Base::number_unsigned_t) override { return true; }
    bool number_float(typename Base::number_float_t, const typename Base::string_t&) override { return true; }
    bool string(typename Base::string_t&) override { return true; }
    bool binary(typename Base::binary_t&) override { return true; }
    bool key(typename Base::string_t&) override { return true; }
    bool start_object(std::size_t) override { return Enter(); }
    bool end_object() override { return Leave(); }
    bool start_array(std::size_t) override { return Enter(); }
    bool end_array() override { return Leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        error_ = CutShort(error.what(), 2 * kMaxQuotedBytes);
        return false;
    }

    const std::string& ErrorText() const { return error_; }

private:
    bool Enter() {
        if (++depth_ > maxDepth_) {
            error_ = fmt::format("JSON nested deeper than {} levels", maxDepth_);
            return false;
        }
        return true;
    }
    bool Leave() {
        --depth_;
        return true;
    }

    int maxDepth_;
    int depth_ = 0;
    std::string error_;
};

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string CutShort(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    std::size_t end = maxBytes;
    while (end > 0 && IsContinuationByte(text[end])) {
        --end;
    }
    return std::string(text.substr(0, end)) + "...";
}

template <typename BasicJson>
Result<BasicJson> ParseBoundedJson(std::string_view text, int maxDepth) {
    DepthCheck<BasicJson> check(maxDepth);
    if (!BasicJson::sax_parse(text, &check)) {
        return Error{check.ErrorText().empty() ? std::string("not valid JSON") : check.ErrorText()};
    }
    BasicJson json = BasicJson::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) {
        return Error{"not valid JSON"};
    }
    return json;
}

template <typename BasicJson>
std::string QuoteJsonValue(const BasicJson& value, std::size_t maxBytes) {
    if (value.is_array()) {
        return fmt::format("an array of {} items", value.size());
    }
    if (value.is_object()) {
        return fmt::format("an object of {} members", value.size());
    }
    return CutShort(value.dump(-1, ' ', false, BasicJson::error_handler_t::replace), maxBytes);
}

template Result<nlohmann::json> ParseBoundedJson<nlohmann::json>(std::string_view, int);
template Result<nlohmann::ordered_json> ParseBoundedJson<nlohmann::ordered_json>(std::string_view, int);
template std::string QuoteJsonValue<nlohmann::json>(const nlohmann::json&, std::size_t);
template std::string QuoteJsonValue<nlohmann::ordered_json>(const nlohmann::ordered_json&, std::size_t);

}  // namespace common

/*
 * Loads and saves the window size as JSON. Read returns nothing for text of the wrong shape, while
 * Write stores whatever size it gets, without the range check that Read makes. Write goes through
 * a temporary file next to the real one, so a failed write leaves the previous size readable.
 */
#include "WindowSizeFile.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace platform {

std::optional<WindowSize> WindowSizeFile::Read(WindowSize minimum) const {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The false turns exceptions off: bad text gives a discarded value, which fails is_object
    // below. The contains checks must come before operator[], which on a const json requires the
    // key to exist.
    const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_object() || !json.contains("width") || !json.contains("height") ||
        !json["width"].is_number_integer() || !json["height"].is_number_integer()) {
        return std::nullopt;
    }
    const WindowSize size{json["width"].get<int>(), json["height"].get<int>()};
    // Both limits are inclusive: a side of 4096 passes and 4097 does not.
    if (size.width < minimum.width || size.height < minimum.height || size.width > kLargest ||
        size.height > kLargest) {
        return std::nullopt;
    }
    return size;
}

common::Status WindowSizeFile::Write(WindowSize size) const {
    const std::filesystem::path temporary = path_.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << nlohmann::json{{"width", size.width}, {"height", size.height}}.dump() << "\n";
        // A failed open shows up here too. The enclosing block closes the stream before the
        // rename.
        if (!out.flush()) {
            return common::Error{"cannot write " + temporary.string()};
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path_, error);
    if (error) {
        return common::Error{"cannot write " + path_.string() + ": " + error.message()};
    }
    return common::Status::Ok();
}

}  // namespace platform

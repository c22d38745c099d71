#pragma once
// Texts for the six fields of the code editor, each with whether the editor takes it: the table
// that both the editor's own test and its agreement with the code service run through.
#include <array>
#include <string>
#include <vector>

namespace kftest {

// A valid text for each field, in the editor's order: code, reward, platform, game, discovery,
// expiry.
inline const std::array<std::string, 6> kGood{"ABCDE-12345-FGHIJ-67890-KLMNO",
                                              "3 Golden Keys",
                                              "Universal",
                                              "Borderlands 3",
                                              "01/06/2022 10:00",
                                              "never"};
inline const std::array<const char*, 6> kMemberNames{"code", "reward",    "platform",
                                                     "game", "discovery", "expiry"};

struct FieldCase {
    int field;  // index in the editor's order
    std::string text;
    bool valid;
};

inline std::vector<FieldCase> CodeFieldCases() {
    return {
        {0, "ABCDE-12345-FGHIJ-67890-KLMNO", true},
        {0, "----ABCDEFGHIJKLMNOPQRSTUVWXY", true},  // hyphens anywhere
        {0, "ABCDE-12345-FGHIJ-67890-KLMN", false},  // 28
        {0, "ABCDE-12345-FGHIJ-67890-KLMNOP", false},
        {0, "ABCDE-12345-FGHIJ-67890KKLMNO", false},   // 3 hyphens
        {0, "ABCDE-12345-FGHIJ-67890--LMNO", false},   // 5 hyphens
        {0, "ABCDE-12345-FGHIJ-67890-KLM\tO", false},  // a control character
        {0, "", false},
        {1, std::string(40, 'r'), true},
        {1, std::string(41, 'r'), false},
        {1, "", false},
        {1, "\u00e9" + std::string(39, 'r'), true},  // counted in characters, not bytes
        {1, "Keys\u202e", false},                    // a bidirectional override
        {2, std::string(20, 'p'), true},
        {2, std::string(21, 'p'), false},
        {2, "", false},
        {3, "Borderlands 1", true},
        {3, "Borderlands 2", true},
        {3, "Borderlands 3", true},
        {3, "Borderlands: The Pre-Sequel", true},
        {3, "borderlands 3", false},
        {3, "Borderlands 3 ", false},
        {3, "Borderlands  3", false},
        {4, "01/02/2023 13:05:09", true},
        {4, "01/02/2023 13:05", true},
        {4, "01/02/2023", true},
        {4, "29/02/2024", true},
        {4, "29/02/2023", false},  // no such day
        {4, "31/02/2023", false},
        {4, "01/02/2023 24:00", false},
        {4, "1/02/2023", false},
        {4, "01/02/2023 ", false},
        {4, "2023-02-01", false},
        {4, "now", true},
        {4, " now", false},
        {4, "Now", false},
        {4, "never", false},
        {4, "garbage", false},
        {5, "never", true},
        {5, "now", true},
        {5, "31/12/2099 23:59:59", true},
        {5, "31/12/2099", true},
        {5, "never ", false},
        {5, "31/04/2023", false},
        {5, "soon", false},
    };
}

}  // namespace kftest

#pragma once

#include <QString>

#include <optional>

namespace tavlik {

enum class GeneratorMode { password, pronounceable, pin };

struct GeneratorOptions {
    GeneratorMode mode = GeneratorMode::password;
    int length = 20;
    bool digits = true;
    bool symbols = true;
    bool uppercase = true;

    // The given values replace these; the others stay.
    GeneratorOptions copyWith(std::optional<GeneratorMode> mode = {}, std::optional<int> length = {},
                              std::optional<bool> digits = {}, std::optional<bool> symbols = {},
                              std::optional<bool> uppercase = {}) const;

    bool operator==(const GeneratorOptions &) const = default;
};

// Character sets of the generator (no look-alikes such as l/I/O/0/1 in
// passwords).
namespace generatorSets {
inline constexpr char lower[] = "abcdefghijkmnopqrstuvwxyz";
inline constexpr char upper[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr char digits[] = "23456789";
inline constexpr char symbols[] = "!#%&*+-=?@^_";
inline constexpr char pinDigits[] = "0123456789";
inline constexpr char consonants[] = "bdfgklmnprstvz";
inline constexpr char vowels[] = "aeiou";
} // namespace generatorSets

// A password (8–128 characters, every chosen class present), a pronounceable
// password (consonant-vowel pairs, at most one digit, at the seventh place)
// or a PIN (4–12 digits). Every choice is drawn from the secure random
// source without modulo bias.
QString generatePassword(const GeneratorOptions &options);

// Uniform in 0 … n−1 for 1 ≤ n ≤ 256, by rejection of the biased top bytes.
int _randomBelow(int n);

} // namespace tavlik

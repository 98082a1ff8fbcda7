#pragma once
// Strict UTF-8 decoding for text that did not come from a JSON parser: names read from disk,
// paths a dialog returns. Invalid bytes are never fatal; callers decide to drop or replace them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// The code point starting at `i`, advancing `i` past it; -1 for an ill-formed sequence, after
/// which `i` has moved past its first byte only. Overlong forms and surrogates are ill-formed.
std::int32_t next_code_point(std::string_view text, std::size_t &i);

/// Appends `code_point` (a valid scalar value) as UTF-8.
void append_utf8(std::string &out, std::int32_t code_point);

/// True when `text` is well-formed UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

/// `text` with each ill-formed byte replaced by U+FFFD, so that it can go into a JSON result.
std::string scrub_utf8(std::string_view text);

/// `text` as the content of an XML element or a quoted attribute: & < > " escaped, and dropped
/// what XML 1.0 cannot hold at all (control characters but tab and line breaks, U+FFFE, U+FFFF)
/// and ill-formed bytes, since one such character makes the whole document unreadable.
std::string xml_text(std::string_view text);

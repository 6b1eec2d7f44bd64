#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sonarix {

/// Limits the words of one query that a search uses; it ignores the rest.
inline constexpr std::size_t kMaxSearchTerms = 16;

/// Reads the words of a Windows-1251 query as UTF-8: the runs between spaces and control bytes
/// that hold at least one letter or digit, at most kMaxSearchTerms of them.
std::vector<std::string> searchTerms(std::string_view words1251);

/// Reads the words of a UTF-8 query as searchTerms() does; a word counts when it holds an ASCII
/// letter or digit or a character of a script (from U+0370 on, punctuation blocks aside).
std::vector<std::string> searchTermsOfUtf8(std::string_view utf8);

/// Writes an FTS5 MATCH expression that finds every term at the start of a word (a prefix query
/// per term, all required). Each term stands as an FTS5 string with its quotes doubled, so that
/// no character of the query is read as FTS5 syntax. No terms give an empty expression.
std::string matchExpression(const std::vector<std::string>& terms);

}  // namespace sonarix

#include "lexer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace idlc {
namespace {

constexpr std::string_view kSymbols = "{}()[]:;,=*";

bool is_word_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

uint64_t number_value(std::string_view text, int line) {
  const bool hexadecimal = text.starts_with("0x");
  const char* const end = text.data() + text.size();
  uint64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data() + (hexadecimal ? 2 : 0), end, value, hexadecimal ? 16 : 10);
  // C would read a leading zero as octal, and constants reach the headers as they are written.
  const bool octal = !hexadecimal && text.size() > 1 && text.front() == '0';
  if (error != std::errc() || stop != end || octal) throw SyntaxError{line, "bad number '" + std::string(text) + "'"};
  return value;
}

class Lexer {
 public:
  void scan_line(std::string_view text) {
    ++line_;
    while (!text.empty()) {
      if (text.starts_with("//")) return scan_comment(text);
      text.remove_prefix(std::isspace(static_cast<unsigned char>(text.front())) != 0 ? 1 : scan_token(text));
    }
  }

  TokenList finish() {
    add(Token::Kind::kEnd, "end of file");
    return std::move(list_);
  }

 private:
  void scan_comment(std::string_view text) {
    const bool about_file = text.starts_with("//!");
    if (!about_file && !text.starts_with("///")) return;
    text.remove_prefix(3);
    if (text.starts_with(' ')) text.remove_prefix(1);
    const bool ends_line = !list_.tokens.empty() && list_.tokens.back().line == line_;
    (about_file ? list_.file_doc : ends_line ? list_.tokens.back().behind : pending_).emplace_back(text);
  }

  size_t scan_token(std::string_view text) {
    if (kSymbols.find(text.front()) != std::string_view::npos) {
      add(Token::Kind::kSymbol, text.substr(0, 1));
      return 1;
    }
    const std::string_view word(text.begin(), std::find_if_not(text.begin(), text.end(), is_word_character));
    if (word.empty()) throw SyntaxError{line_, "unexpected character '" + std::string(1, text.front()) + "'"};
    if (std::isdigit(static_cast<unsigned char>(word.front())) != 0) {
      add(Token::Kind::kNumber, word, number_value(word, line_));
    } else {
      add(Token::Kind::kName, word);
    }
    return word.size();
  }

  void add(Token::Kind kind, std::string_view text, uint64_t value = 0) {
    list_.tokens.push_back({kind, std::string(text), line_, value, std::exchange(pending_, {}), {}});
  }

  TokenList list_;
  Doc pending_;
  int line_ = 0;
};

}  // namespace

TokenList tokenize(std::string_view source) {
  Lexer lexer;
  while (!source.empty()) {
    const size_t end = std::min(source.find('\n'), source.size() - 1);
    const std::string_view line = source.substr(0, end + 1);
    lexer.scan_line(line.ends_with('\n') ? line.substr(0, end) : line);
    source.remove_prefix(line.size());
  }
  return lexer.finish();
}

}  // namespace idlc

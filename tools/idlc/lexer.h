// Splits a schema into tokens.
#pragma once

#include <string_view>

#include "model.h"

namespace idlc {

struct SyntaxError {
  int line;
  std::string text;
};

struct Token {
  enum class Kind { kName, kNumber, kSymbol, kEnd };
  Kind kind = Kind::kEnd;
  std::string text;
  int line = 0;
  uint64_t value = 0;
  Doc above;   ///< the comment on the lines before the token
  Doc behind;  ///< the comment that ends the token's line
};

struct TokenList {
  Doc file_doc;
  std::vector<Token> tokens;  ///< the last is of kind kEnd
};

/// Throws SyntaxError.
TokenList tokenize(std::string_view source);

}  // namespace idlc

#include "SearchTokenizer.h"

#include <sqlite3.h>

#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace sonarix {

namespace {

// "ё" and "е" take two bytes each in UTF-8, so a token keeps its length and offsets.
constexpr std::string_view kSmallYo = "\xD1\x91";
constexpr std::string_view kSmallYe = "\xD0\xB5";

using TokenCallback = int (*)(void*, int, const char*, int, int, int);

struct Tokenizer {
  fts5_tokenizer base{};
  Fts5Tokenizer* inner = nullptr;
};

struct TokenForward {
  void* context;
  TokenCallback callback;
  std::string buffer;
};

fts5_api* fts5Api(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
  }
  sqlite3_finalize(statement);
  return api;
}

int forwardToken(void* context, int flags, const char* token, int size, int start, int end) {
  auto* forward = static_cast<TokenForward*>(context);
  const std::string_view text(token, static_cast<std::size_t>(size));
  std::size_t at = text.find(kSmallYo);
  if (at == std::string_view::npos)
    return forward->callback(forward->context, flags, token, size, start, end);
  try {
    forward->buffer.assign(text);
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  for (; at != std::string::npos; at = forward->buffer.find(kSmallYo, at + kSmallYe.size()))
    forward->buffer.replace(at, kSmallYo.size(), kSmallYe);
  return forward->callback(forward->context, flags, forward->buffer.data(), size, start, end);
}

int createTokenizer(void* apiContext, const char** args, int argCount, Fts5Tokenizer** out) {
  auto* api = static_cast<fts5_api*>(apiContext);
  auto tokenizer = std::unique_ptr<Tokenizer>(new (std::nothrow) Tokenizer);
  if (!tokenizer) return SQLITE_NOMEM;
  void* baseContext = nullptr;
  int rc = api->xFindTokenizer(api, "unicode61", &baseContext, &tokenizer->base);
  if (rc != SQLITE_OK) return rc;
  rc = tokenizer->base.xCreate(baseContext, args, argCount, &tokenizer->inner);
  if (rc != SQLITE_OK) return rc;
  *out = reinterpret_cast<Fts5Tokenizer*>(tokenizer.release());
  return SQLITE_OK;
}

void deleteTokenizer(Fts5Tokenizer* handle) {
  auto* tokenizer = reinterpret_cast<Tokenizer*>(handle);
  tokenizer->base.xDelete(tokenizer->inner);
  delete tokenizer;
}

int tokenize(Fts5Tokenizer* handle, void* context, int flags, const char* text, int size,
             TokenCallback callback) {
  auto* tokenizer = reinterpret_cast<Tokenizer*>(handle);
  TokenForward forward{context, callback, {}};
  return tokenizer->base.xTokenize(tokenizer->inner, &forward, flags, text, size, forwardToken);
}

}  // namespace

int registerSearchTokenizer(sqlite3* db) {
  fts5_api* api = fts5Api(db);
  if (api == nullptr) return SQLITE_ERROR;
  fts5_tokenizer methods{createTokenizer, deleteTokenizer, tokenize};
  return api->xCreateTokenizer(api, kSearchTokenizerName, api, &methods, nullptr);
}

}  // namespace sonarix

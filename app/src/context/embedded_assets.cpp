/*
 * Serves page files and their policy hashes from static tables, each paired with a perfect-hash
 * index. A lookup asks the index for the one candidate position, then compares that entry's stored
 * key, so a key absent from the table gives nothing even if it hashes onto an occupied slot. get
 * decompresses the entry's Brotli stream anew on every call. policy_hashes joins the global script
 * hashes with those recorded for one page.
 */
#include "context/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace quorvel::context {
namespace {

template <typename Entry>
const Entry* find_entry(std::span<const Entry> entries, const PerfectHashIndex& index, std::string_view key) {
  const auto position = index.candidate(key);
  // The bounds check rejects a slot value past the entries; the key comparison rejects a key that
  // only hashes into another entry's slot.
  if (!position || *position >= entries.size() || entries[*position].key != key) {
    return nullptr;
  }
  return &entries[*position];
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

constexpr std::size_t piece_size = 4096;

// One complete stream and nothing after it; anything else counts as damaged.
std::optional<std::string> decompress(std::span<const std::uint8_t> data) {
  // The deleter destroys the decoder on every return path, including the early failures below.
  const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) {
    return std::nullopt;
  }
  std::string plain;
  // The compressed size is only a starting guess; plain grows past it as pieces are appended.
  plain.reserve(data.size());
  std::array<std::uint8_t, piece_size> piece{};
  std::size_t consumed = 0;
  for (;;) {
    // At most piece_size bytes are offered per call; consumed is then recomputed from next_in, so
    // bytes the decoder left unread are offered again on the next turn.
    std::size_t available_in = std::min(piece_size, data.size() - consumed);
    const std::uint8_t* next_in = data.data() + consumed;
    std::size_t available_out = piece.size();
    std::uint8_t* next_out = piece.data();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Whatever the result, the part of the piece the decoder filled is kept before the result is
    // judged.
    plain.append(reinterpret_cast<const char*>(piece.data()), piece.size() - available_out);
    consumed = static_cast<std::size_t>(next_in - data.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // A finished stream with bytes left over counts as trailing data after the stream.
        if (consumed != data.size()) {
          return std::nullopt;
        }
        return plain;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == data.size()) {
          return std::nullopt;  // cut short
        }
        break;
      // The piece was full and is already appended, so the loop simply decodes into it again.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace

EmbeddedAssetSource::EmbeddedAssetSource(EmbeddedAssetTable table, std::span<const CspHashSource> global_script_hash,
                                         HtmlCspHashes html_csp_hashes)
    : table_(table), global_script_hash_(global_script_hash), html_csp_hashes_(html_csp_hashes) {}

std::optional<std::string> EmbeddedAssetSource::get(std::string_view key) const {
  const EmbeddedAsset* asset = find_entry(table_.entries, table_.index, key);
  if (asset == nullptr) {
    return std::nullopt;
  }
  return decompress(asset->data);
}

std::span<const EmbeddedAsset> EmbeddedAssetSource::iter() const { return table_.entries; }

std::vector<CspHashSource> EmbeddedAssetSource::policy_hashes(std::string_view html_key) const {
  // Global hashes come first and are returned even when html_key has no entry of its own.
  std::vector<CspHashSource> hashes(global_script_hash_.begin(), global_script_hash_.end());
  if (const HtmlCspHashEntry* entry = find_entry(html_csp_hashes_.entries, html_csp_hashes_.index, html_key)) {
    hashes.insert(hashes.end(), entry->hashes.begin(), entry->hashes.end());
  }
  return hashes;
}

}  // namespace quorvel::context

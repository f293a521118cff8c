// The member list of `ShotItem`, in declaration order (also the key order of an item in the
// project file). Each row is (C++ member, stored key, type, default). The record is generated
// from this list and the item field table (field_table.h) is verified against it at start-up,
// so a field added here without a table entry stops the program before any data is read.
//
// `signed` is a C++ keyword: its member is `signed_` while every stored file keeps "signed".
#pragma once

#define VELMORA_SHOT_ITEM_FIELDS(X)                          \
  X(path, "path", std::string, {})                           \
  X(width, "width", int, 0)                                  \
  X(height, "height", int, 0)                                \
  X(rect, "rect", std::optional<RatioRect>, std::nullopt)    \
  X(auto_rect, "auto_rect", std::optional<RatioRect>, std::nullopt) \
  X(manual, "manual", bool, false)                           \
  X(enabled, "enabled", bool, true)                          \
  X(note, "note", std::string, {})                           \
  X(mtime, "mtime", double, 0.0)                             \
  X(size_bytes, "size_bytes", std::int64_t, 0)               \
  X(group, "group", int, 0)                                  \
  X(order, "order", double, 0.0)                             \
  X(slot_hint, "slot_hint", std::optional<int>, std::nullopt) \
  X(pin_frame, "pin_frame", std::optional<PinFrame>, std::nullopt) \
  X(amount, "amount", double, 0.0)                           \
  X(amount_text, "amount_text", std::string, {})             \
  X(amount_conf, "amount_conf", double, 0.0)                 \
  X(amount_alt, "amount_alt", double, 0.0)                   \
  X(amount_check, "amount_check", int, 0)                    \
  X(signed_, "signed", double, 0.0)                          \
  X(digest, "digest", std::string, {})                       \
  X(phash, "phash", std::uint64_t, 0)                        \
  X(sig, "sig", std::string, {})                             \
  X(scale, "scale", double, 1.0)                             \
  X(txn, "txn", std::string, {})                             \
  X(when, "when", std::string, {})                           \
  X(merchant, "merchant", std::string, {})                   \
  X(subject, "subject", std::string, {})                     \
  X(dup, "dup", int, 0)                                      \
  X(dup_group, "dup_group", int, 0)                          \
  X(kind, "kind", std::string, {})                           \
  X(kind_score, "kind_score", double, 0.0)                   \
  X(fingerprint, "fingerprint", std::string, {})             \
  X(learned, "learned", bool, false)                         \
  X(size_remembered, "size_remembered", bool, false)         \
  X(full_bleed, "full_bleed", bool, false)                   \
  X(off_x, "off_x", double, 0.0)                             \
  X(off_y, "off_y", double, 0.0)                             \
  X(rotate_deg, "rotate_deg", int, 0)                        \
  X(photo, "photo", bool, false)                             \
  X(text_lines, "text_lines", std::string, {})

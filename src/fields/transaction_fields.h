// Transaction fields read from recognised text: the transaction number (duplicate vouchers), the
// time (file names, ledger), the merchant or counterparty (ledger, ERP), and whether a text
// reveals a payment brand or a named bank's receipt.
//
// Pure functions over immutable tables, safe from any thread. They return empty results rather
// than fail and never throw.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "ocr/ocr_line.h"

namespace velmora {

/// A number needs at least this score to name a brand.
inline constexpr int BRAND_MIN_SCORE = 3;
/// Merchant names are cut to this many characters.
inline constexpr std::size_t MERCHANT_MAX_CHARS = 24;

/// Transaction number after a label such as 交易单号: the value beside the label, with the rest
/// of a number wrapped onto the lines directly below joined (lines without positions join when
/// they hold four or more letters, digits, blanks or hyphens). A transaction-number label's
/// number wins over a plain order number, which wins over a shop's order code; the longest among
/// equals. Numbers of a known channel form (WeChat Pay, Alipay) but the wrong length are cut
/// short and not taken. Empty when none. Digits come out as ASCII.
std::string parse_txn(const OcrLines& lines);
/// "YYYY-MM-DD HH:MM:SS" from the first line with a date and time, else "YYYY-MM-DD" from the
/// first line with a date, else empty. Lines below confidence 0.3 are ignored.
std::string parse_time(const OcrLines& lines);
/// Merchant or counterparty: the text after (or the line below) a merchant or payee label, else
/// the first plausible name line that is no heading, button or status; at most 24 characters, or
/// empty. `direction` (-1 expense, +1 income, 0 unknown) picks the counterparty's side: the payee
/// of an expense, the payer of an income; the user's own side only when no other label names
/// anybody.
std::string parse_merchant(const OcrLines& lines, int direction = 0);
/// ("微信支付" or "支付宝", score) when the weighted brand words reach the minimum score, else
/// (empty, best score). WeChat Pay wins a tie.
std::pair<std::string, int> brand_from_text(std::string_view text);
std::pair<std::string, int> brand_from_text(const OcrLines& lines);
/// Sum of the weights of `brand`'s words ("微信支付" or "支付宝") in `text`; 0 for other names.
int brand_score(std::string_view text, std::string_view brand);
/// (short bank name, score) for a bank receipt that names a known bank; (empty, 0) when the text
/// has no receipt words or names no known bank.
std::pair<std::string, int> bank_from_text(std::string_view text);
std::pair<std::string, int> bank_from_text(const OcrLines& lines);

}  // namespace velmora

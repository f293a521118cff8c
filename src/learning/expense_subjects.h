// Expense subjects (费用科目) of vouchers: the list the user picks from, the guess for a
// screenshot without one (the user's own merchant rules, then built-in keywords, then the
// screenshot type), and the memory of the user's choices. Subjects and rules live in
// "subjects.json" in the app-support folder: {"rules": {keyword: subject}, "subjects": [names]}.
//
// Thread rules: every function that reads or writes the file takes one process-wide lock, so
// concurrent callers never lose each other's changes; `guess` touches no file. Nothing here
// throws: an unreadable file counts as empty rules and the default subjects, and a failed save
// prints "保存科目规则失败：…" while the previous file stays intact.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/records.h"

namespace velmora {

inline constexpr const char* SUBJECT_FILE = "subjects.json";

/// Always offered, never removable.
inline constexpr std::array<const char*, 8> DEFAULT_SUBJECTS{
    "餐费", "交通费", "差旅费", "办公费", "采购/材料", "水电物业", "通讯费", "备用金/其他"};

/// A subject and the keywords (alternatives separated by "|", matched as written) that give it.
struct SubjectPattern {
  const char* subject;
  const char* keywords;
};
/// Tried in this order.
inline constexpr std::array<SubjectPattern, 8> BUILTIN_RULES{{
    {"差旅费", "酒店|宾馆|住宿|民宿|旅馆|招待所|旅游|度假"},
    {"交通费",
     "加油|石化|石油|停车|高速|收费站|出租|滴滴|网约|公交|地铁|铁路|航空|机票|车费|ETC|洗车|年检|油品|中石化|中石油|"
     "高德|曹操|顺风|打车"},
    {"通讯费", "话费|宽带|移动|联通|电信|充话费"},
    {"水电物业", "电费|水费|燃气|天然气|物业|取暖|水电|排污"},
    {"办公费", "办公|文具|打印|复印|耗材|纸张|电脑|数码|电子|图书|快递|邮政|图文"},
    {"采购/材料",
     "超市|商场|百货|便利店|商城|五金|建材|钢材|钢丝|机电|劳保|物资|供应|贸易|商行|机械|化工|电料|管材|水泥|砂石|设备|"
     "家居"},
    {"餐费",
     "餐饮|饭店|餐厅|小吃|美食|烧烤|火锅|咖啡|奶茶|面包|蛋糕|食堂|食品|水果|酒楼|酒家|菜|早餐|快餐|外卖|美团|饿了么|"
     "肯德基|麦当劳|星巴克|必胜客|炸鸡"},
    {"备用金/其他", "ATM|取款|转账|汇款|备用金|借款|红包"},
}};

/// Type prefix → subject, for screenshots whose text names no keyword.
inline constexpr std::array<std::pair<const char*, const char*>, 1> CATEGORY_BY_KIND{{{"银联/银行", "备用金/其他"}}};

/// Keywords of a remembered rule are at most this many characters of the merchant or file name.
inline constexpr std::size_t SUBJECT_KEYWORD_CHARS = 6;

/// User rules, keyword → subject, in stored order.
using SubjectRules = std::vector<std::pair<std::string, std::string>>;

/// app support / "subjects.json".
std::filesystem::path subject_file();

/// The stored subject names followed by every default subject not among them.
std::vector<std::string> subjects(const std::filesystem::path& file = subject_file());
/// Stores a new subject; false for an empty (or blank) name or one already stored.
bool add_subject(const std::string& name, const std::filesystem::path& file = subject_file());
/// Removes a stored subject (rules pointing to it stay); false for an empty name, a default
/// subject or a name not stored.
bool remove_subject(const std::string& name, const std::filesystem::path& file = subject_file());
/// The user rules; empty when the stored value is not an object.
SubjectRules rules(const std::filesystem::path& file = subject_file());

/// The item's subject when it has one; else the first user rule whose keyword the text "merchant
/// file-name" contains, the first built-in rule with a keyword in it, the subject of the type
/// prefix, or empty.
std::string guess(const ShotItem& item, const SubjectRules& user_rules = {});
/// Gives every item without a subject its non-empty guess; returns how many got one. Without
/// `user_rules` the rules of `file` are used, so remembered choices apply on the next scan.
int apply_guesses(std::vector<ShotItem>& items, const std::optional<SubjectRules>& user_rules = std::nullopt,
                  const std::filesystem::path& file = subject_file());
/// Remembers the user's choice: the first six characters of the merchant (at least two), else of
/// the cleaned file name (at least two, with an ideograph), become a rule for `subject`, and the
/// subject joins the list. A blank subject remembers nothing.
void remember(const ShotItem& item, const std::string& subject, const std::filesystem::path& file = subject_file());

}  // namespace velmora

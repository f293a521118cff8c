// Printing through the CUPS tools (lpstat, lp) and handing files and folders to the desktop
// (xdg-open). Every program is started with an argument vector, never a shell.
//
// Nothing here throws: failures become an empty list, no default, or (false, message).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

struct PrintOptions {
  /// Printer name; absent sends to the default destination.
  std::optional<std::string> printer;
  int copies = 1;
  bool duplex = false;
  /// Scale the page to the paper; off prints at real size.
  bool fit = false;
  /// Paper name given to lp ("A4", "A3", "Letter", ...); empty sends none.
  std::string media = "A4";
  /// "high" asks for 600 dpi and the best quality.
  std::string quality = "high";
};

/// Names of the printers `lpstat -p` lists, in its order; empty on any failure.
std::vector<std::string> list_printers();
/// The default destination, else the first printer, else nothing.
std::optional<std::string> default_printer();
/// Sends the file to `lp`; (true, lp's message) or (false, the reason).
std::pair<bool, std::string> print_file(const std::filesystem::path& path, const PrintOptions& options = {});
/// Opens the file with the desktop's default program without waiting; false when that cannot start.
bool open_in_preview(const std::filesystem::path& path);
/// Opens the folder (or the file's folder) in the file manager; errors ignored.
void reveal_in_finder(const std::filesystem::path& path);

// Building blocks, exposed for tests.
std::vector<std::string> parse_printer_list(const std::string& lpstat_p_output);
std::optional<std::string> parse_default_printer(const std::string& lpstat_d_output);
/// lp's arguments (without "lp" itself) in the order printers expect them.
std::vector<std::string> lp_arguments(const std::filesystem::path& path, const PrintOptions& options);
/// Why a printer name is refused, or empty when it is usable as one argument.
std::string printer_name_problem(const std::string& name);
/// The paper name for a layout page-size name ("A3 横版 (420×297)" → "A3").
std::string media_for_page(const std::string& page_name);

}  // namespace velmora

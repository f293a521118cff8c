// Invoice fields of an OFD e-invoice. The issuing platforms put the invoice's data into the file
// as XML (an attachment such as "original_invoice.xml", in the older VAT e-invoice schema or the
// 数电 schema), and often a few values into the document's custom data; those are read first,
// because they are the invoice itself. What they leave open comes from the page's text through
// the same invoice text rules as a PDF's text layer, then from the invoice's QR code (never its
// amount: on the older invoices the code holds the amount before tax).
//
// Pure functions; no shared state. Never throws: unreadable XML gives no fields.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fields/invoice_fields.h"
#include "ofd/ofd_archive.h"
#include "ofd/ofd_document.h"

namespace velmora::ofd {

/// Value of "invoice_source" for fields read from an OFD file.
inline constexpr const char* INVOICE_SOURCE_OFD = "OFD";

/// Fields of an invoice XML document (either schema); empty when it is no invoice.
InvoiceFields invoice_xml_fields(std::string_view xml);

/// Fields of the document's custom data ("发票号码", "价税合计", "开票日期", "销售方名称", …).
InvoiceFields custom_data_fields(const std::map<std::string, std::string>& custom_data);

/// Where the fields of one OFD come from.
struct InvoiceSources {
  const Archive* archive = nullptr;
  const Document* doc = nullptr;
  /// The first page's text in reading order.
  std::string page_text;
  /// Payloads of QR codes found in the page's pictures.
  std::vector<std::string> qr_payloads;
};

/// The invoice fields of an OFD: invoice XML, then custom data, then page text, then QR code,
/// each filling only what the ones before left open. Empty when none yields an invoice number
/// or an amount. "invoice_source" = "OFD" otherwise.
InvoiceFields ofd_invoice_fields(const InvoiceSources& sources);

}  // namespace velmora::ofd

/*
 * Exercises seal extraction at two levels. A table of byte strings goes straight to the picture
 * search, and whole sample invoices are zipped in memory, opened as an archive, read as a document
 * and then searched for seals. The second route also shows where a seal lands on its page and how
 * one without a usable picture is counted.
 */
#include "ofd/ofd_seal.h"

#include <gtest/gtest.h>

#include "fixtures/ofd_fixtures.h"

namespace velmora::ofd {
namespace {

TEST(OfdSeal, ThePictureInsideTheSignedData) {
  // The explicit lengths count 8 bytes for the signature and 8 for the end chunk, so the sample is
  // 22 bytes long and a cut at 12 keeps the signature but loses the end.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "chunks" + std::string("IEND\xae\x42\x60\x82", 8);
  const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + "data" + std::string("\xff\xd9", 2);
  struct Row {
    const char* name;
    std::string data;
    std::optional<std::string> want;
  };
  const std::vector<Row> rows = {
      {"a PNG between structure bytes", "\x30\x82head" + png + "tail", png},
      {"a JPEG to its last end marker", "head" + jpeg + "\x30", jpeg},
      {"a PNG without its end", "head" + png.substr(0, 12), std::nullopt},
      {"a nested OFD document", std::string("\x16\x03ofd\x04\x82PK\x03\x04", 12), std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Row& row : rows) {
    const auto got = picture_in_signed_data(row.data);
    // Comparing optionals keeps "no picture" apart from "an empty picture": nullopt equals nothing
    // but nullopt.
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, row.want) << row.name;
  }
}

Seals seals_of(const testing::OfdInvoiceSample& sample) {
  const Archive archive = Archive::open_bytes(testing::zip_bytes(testing::ofd_invoice_entries(sample)));
  return read_seals(archive, read_document(archive));
}

TEST(OfdSeal, APngSealIsDrawnAnotherIsLeftOut) {
  testing::OfdInvoiceSample sample;
  sample.seal_png = true;
  Seals seals = seals_of(sample);
  ASSERT_EQ(seals.pictures.size(), 1u);
  EXPECT_EQ(seals.pictures[0].page_id, "1");
  EXPECT_EQ(seals.pictures[0].boundary, (Box{90, 8, 30, 20}));
  EXPECT_EQ(seals.pictures[0].image.width, 120);
  EXPECT_EQ(seals.left_out_on_first_page, 0);

  // The same sample is changed step by step, so each call must rebuild the archive to see the new
  // flags.
  sample.seal_png = false;
  sample.seal_other = true;
  seals = seals_of(sample);
  EXPECT_TRUE(seals.pictures.empty());
  EXPECT_EQ(seals.left_out_on_first_page, 1);

  sample.seal_other = false;
  seals = seals_of(sample);
  EXPECT_TRUE(seals.pictures.empty());
  EXPECT_EQ(seals.left_out_on_first_page, 0) << "no signature, nothing left out";
}

}  // namespace
}  // namespace velmora::ofd

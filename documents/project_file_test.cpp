/*
 * Pins the exact text of a project file against one hand-written expectation, first as the
 * returned string, then as read back from disk.
 */
#include "documents/project_file.h"

#include <fstream>
#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/workdir.h"

TEST(ProjectFile, WrittenByteForByte) {
  // Parsed from text, as it arrives from a page: member order, number forms and escapes as sent.
  const json content = json::parse(R"({"zeta": 1, "items": [{"name": "Gehäuse \"v2\"\n",
    "qty": "2 Stk", "price": 12.5, "total": 25.0}, {"name": "", "price": -0.1}],
    "empty": [], "obj": {}, "tax": true, "note": null, "subTotal": 1e-7, "big": 12345678901234,
    "discountPercent": 0.30000000000000004})");
  const std::string expected = "{\n"
                               "    \"zeta\": 1,\n"
                               "    \"items\": [\n"
                               "        {\n"
                               "            \"name\": \"Gehäuse \\\"v2\\\"\\n\",\n"
                               "            \"qty\": \"2 Stk\",\n"
                               "            \"price\": 12.5,\n"
                               "            \"total\": 25.0\n"
                               "        },\n"
                               "        {\n"
                               "            \"name\": \"\",\n"
                               "            \"price\": -0.1\n"
                               "        }\n"
                               "    ],\n"
                               "    \"empty\": [],\n"
                               "    \"obj\": {},\n"
                               "    \"tax\": true,\n"
                               "    \"note\": null,\n"
                               "    \"subTotal\": 1e-07,\n"
                               "    \"big\": 12345678901234,\n"
                               "    \"discountPercent\": 0.30000000000000004\n"
                               "}";
  EXPECT_EQ(project_file_text(content), expected);

  // The file name is relative, so this must stand before the write and live until the read. The
  // name's space and umlaut exercise the path handling too.
  ScopedWorkdir dir;
  write_project_file("RE-2025-004_Gehäuse v21.json", content);
  EXPECT_EQ(read_file("RE-2025-004_Gehäuse v21.json"), expected);
}

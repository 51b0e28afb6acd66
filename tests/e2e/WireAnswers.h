#pragma once

// How the program's answers look on the wire, shared by the end-to-end tests of every system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/HttpClient.h"

namespace vistrel::e2e {

// The headers of an answer that sends a file (a marker or a photo), in their order.
inline const std::vector<std::string> kFileAnswerHeaders = {
    "Connection", "Content-Disposition",         "Content-Type", "Content-Length",
    "Date",       "Access-Control-Allow-Origin", "Server"};

// A 200 that sends a JPEG named fileName, with every header in its place.
inline void ExpectFileAnswer(const support::HttpAnswer& answer, const std::string& fileName) {
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.headerNames(), kFileAnswerHeaders);
    EXPECT_EQ(answer.header("Connection"), "close");
    EXPECT_EQ(answer.header("Content-Disposition"), "attachment; filename=\"" + fileName + "\";");
    EXPECT_EQ(answer.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(answer.header("Server"), "Vistrel");
    EXPECT_TRUE(answer.header("Date").value_or("").ends_with(" GMT"));
}

}  // namespace vistrel::e2e

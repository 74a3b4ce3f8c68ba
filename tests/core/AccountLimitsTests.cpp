// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AccountLimits.h"
#include "core/FileIO.h"
#include "core/OTPAuthLink.h"
#include "core/VaultContentsJSON.h"
#include "core/VaultEnvelope.h"
#include "core/VaultError.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

// Checks the per-account size limits against the JSON vault writer and the envelope encoder.
// storedLength must equal what a text adds to writeContentsJSON's output, and cuts keep whole
// characters. An oversized account must be trimmed identically on every pass, and the largest
// vault the limits allow must stay well under the reader's cap. accountWithLabel builds an account
// with a fixed id and secret, so only the label changes between measurements. The encoder and the
// otpauth parser must refuse input beyond the limits with their own error codes.
Account accountWithLabel(std::string label) {
    Account account;
    account.id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    account.secret = "JBFHX9CSUMMI2IFV";
    account.label = std::move(label);
    return account;
}

std::size_t contentsSize(const Account& account) {
    // A one-element span over the account, written the way vault contents are.
    return writeContentsJSON(std::span(&account, 1)).size();
}

TEST(AccountLimits, StoredLengthIsWhatTheVaultWriterMakesOfTheText) {
    const std::string texts[] = {
        "GitHub",   "a\"b\\c", "\t\n\r", std::string(3, '\x01'), "caf\u00E9 \U0001F600",
        "\xFF\xC3", // ill-formed: each piece becomes U+FFFD
    };
    // The size with an empty label; subtracting it leaves what the label itself costs.
    const std::size_t empty = contentsSize(accountWithLabel(""));
    for (const std::string& text : texts) {
        EXPECT_EQ(storedLength(text), contentsSize(accountWithLabel(text)) - empty) << text;
    }
}

TEST(AccountLimits, CutsBetweenCharactersToTheStoredLength) {
    EXPECT_EQ(cutToStoredLength("abcdef", 4), "abcd");
    EXPECT_EQ(cutToStoredLength("ab\u00E9", 3), "ab"); // é takes two bytes
    EXPECT_EQ(cutToStoredLength("a\x01", 6), "a");     // \u0001 takes six
    EXPECT_EQ(cutToStoredLength("short", 512), "short");
}

TEST(AccountLimits, AnAccountBeyondTheLimitsIsCutTheSameWayEverywhere) {
    // Every field is over its limit, including an issuer of control characters costing six stored
    // bytes each and thousands of websites, one too long to keep.
    Account huge = accountWithLabel(std::string(9'000'000, 'L'));
    huge.issuer = std::string(600, '\x01');
    huge.updatedBy = std::string(1000, 'D');
    huge.websites = {std::string(256, 'x') + ".example", "kept.example"};
    for (int i = 0; i < 5000; ++i) {
        huge.websites.push_back("site" + std::to_string(i) + ".example");
    }
    EXPECT_FALSE(fitsAccountLimits(huge));

    const Account cut = withinAccountLimits(huge);
    EXPECT_TRUE(fitsAccountLimits(cut));
    EXPECT_EQ(cut.label, std::string(kMaxLabelBytes, 'L'));
    // 600 controls at six bytes each are cut to as many as fit in kMaxIssuerBytes.
    EXPECT_EQ(cut.issuer, std::string(kMaxIssuerBytes / 6, '\x01'));
    EXPECT_EQ(cut.updatedBy.size(), kMaxDeviceBytes);
    ASSERT_EQ(cut.websites.size(), kMaxWebsites);
    // After the over-long site is removed, the count cap keeps the earliest websites.
    EXPECT_EQ(cut.websites[0], "kept.example"); // the over-long one is dropped whole
    EXPECT_EQ(cut.websites[1], "site0.example");
    // Cutting a cut account changes nothing, and cutting the original again gives the same result.
    EXPECT_EQ(withinAccountLimits(cut), cut);
    EXPECT_EQ(withinAccountLimits(huge), cut);
}

TEST(AccountLimits, TheLargestVaultTheyAllowIsFarBelowWhatTheReaderAccepts) {
    // Every field at its limit, written the costliest way (control characters).
    Account largest = accountWithLabel(std::string(kMaxLabelBytes / 6, '\x01'));
    largest.issuer = std::string(kMaxIssuerBytes / 6, '\x01');
    largest.secret = std::string(kMaxSecretBytes / 6, '\x01');
    largest.updatedBy = std::string(kMaxDeviceBytes / 6, '\x01');
    largest.color = -9'000'000'000'000'000'000;
    largest.deletedAt = Date::fromUnix(-1e300);
    largest.websites.assign(kMaxWebsites, std::string(kMaxWebsiteBytes / 6, '\x01'));
    ASSERT_TRUE(fitsAccountLimits(largest));
    // kMaxAccounts copies of this account form the largest contents the limits allow.
    const std::vector<Account> accounts(kMaxAccounts, largest);

    const VaultKey key = newVaultKey();
    VaultEnvelope envelope =
        makeEnvelopeHeader(kVaultFormat, "pw", key, std::string(kMaxDeviceBytes, 'n'),
                           Date::fromUnix(0), systemRandom(), 1);
    envelope.payload = sealContents(accounts, key);
    const Bytes file = encodeEnvelope(envelope);
    // Below half the reader's cap, and it still reads back with every account.
    EXPECT_LT(file.size(), kMaxVaultFileBytes / 2);
    EXPECT_EQ(openContents(decodeEnvelope(file), key).size(), kMaxAccounts);
}

TEST(EncodeEnvelope, NeverMakesAFileTheReaderRefuses) {
    const VaultKey key = newVaultKey();
    VaultEnvelope envelope =
        makeEnvelopeHeader(kVaultFormat, "pw", key, "Mac", Date::fromUnix(0), systemRandom(), 1);
    const Bytes header = encodeEnvelope(envelope);
    // The largest payload whose base64 still fits, and three bytes more.
    const std::size_t fits = (kMaxVaultFileBytes - header.size()) / 4 * 3;
    envelope.payload.assign(fits, 0x41);
    const Bytes largest = encodeEnvelope(envelope);
    EXPECT_LE(largest.size(), kMaxVaultFileBytes);
    EXPECT_NO_THROW((void)decodeEnvelope(largest));

    // The room left over is under 4 characters, so the 4 more that 3 bytes encode to push the file
    // over the cap.
    envelope.payload.resize(fits + 3);
    try {
        (void)encodeEnvelope(envelope);
        ADD_FAILURE() << "a file over the limit was made";
    } catch (const VaultError& error) {
        EXPECT_EQ(error.code(), VaultError::tooLarge);
        EXPECT_STREQ(error.what(), "The vault would be too large to open again, so it wasn't "
                                   "saved. Remove some accounts or websites.");
    }
}

TEST(OTPAuthLink, LinksBeyondTheAccountLimitsAreRefused) {
    const auto link = [](const std::string& label, const std::string& issuer = "Site",
                         const std::string& secret = "JBFHX9CSUMMI2IFV") {
        return "otpauth://totp/" + label + "?secret=" + secret + "&issuer=" + issuer;
    };
    // A field exactly at its limit is accepted.
    EXPECT_EQ(parseOTPAuthLink(link(std::string(kMaxLabelBytes, 'l'))).label.size(),
              kMaxLabelBytes);
    EXPECT_EQ(parseOTPAuthLink(link("me", std::string(kMaxIssuerBytes, 'i'))).issuer.size(),
              kMaxIssuerBytes);
    const std::string refused[] = {
        link(std::string(kMaxLabelBytes + 1, 'l')),
        link("me", std::string(kMaxIssuerBytes + 1, 'i')),
        link("me", "Site", std::string(kMaxSecretBytes + 8, 'A')),
        link(std::string(kMaxLabelBytes / 3 + 1, '\x01')), // escaped in the file: six bytes each
        link(std::string(9'000'000, 'l')),
        std::string(9'000'000, 'x'), // too long to be read at all
    };
    for (const std::string& text : refused) {
        try {
            (void)parseOTPAuthLink(text);
            ADD_FAILURE() << "accepted a link of " << text.size() << " bytes";
        } catch (const OTPAuthError& error) {
            EXPECT_EQ(error.code(), OTPAuthError::tooLong);
        }
    }
    // In a list of links, the one too long counts as a single failure instead of refusing the
    // whole text.
    EXPECT_EQ(parseOTPAuthLinks(link(std::string(9'000'000, 'l')) + "\n" + link("me")).failures,
              1u);
}

} // namespace
} // namespace tallowin

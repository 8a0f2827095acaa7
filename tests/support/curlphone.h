// SPDX-License-Identifier: GPL-3.0-or-later
// A third client of an address book that shares no code with the program:
// curl, as a phone's or a script's plain HTTP requests, for the tests that
// check that what the program stores on a server is what any other client
// sees there. Each call runs one curl and waits for it.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <map>
#include <utility>

class CurlPhone {
public:
    // The credentials go to curl on its standard input, not its arguments.
    CurlPhone(QUrl addressBook, QString user, QString password)
        : m_book(std::move(addressBook)),
          m_user(std::move(user)),
          m_password(std::move(password)) {}

    struct Answer {
        int status = 0;
        QByteArray headers, body;
        // The ETag header's value; empty without one.
        QByteArray etag() const {
            for (const QByteArray& line : headers.split('\n')) {
                const int colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().toLower() == "etag")
                    return line.mid(colon + 1).trimmed();
            }
            return {};
        }
    };
    struct Card {
        QByteArray etag, text;
    };

    // The card's name in the address book for this UID.
    QUrl cardUrl(const QByteArray& uid) const {
        return m_book.resolved(QUrl(QString::fromUtf8(uid.toPercentEncoding()) + ".vcf"));
    }
    // A new card: refused (412) when the name is taken.
    int add(const QByteArray& uid, const QByteArray& card) {
        return run("PUT", cardUrl(uid), card, {"If-None-Match: *", "Content-Type: text/vcard"})
            .status;
    }
    // A card changed or deleted, only while it is as `etag` names it.
    int change(const QUrl& url, const QByteArray& etag, const QByteArray& card) {
        return run("PUT", url, card, {"If-Match: " + etag, "Content-Type: text/vcard"}).status;
    }
    int remove(const QUrl& url, const QByteArray& etag) {
        return run("DELETE", url, {}, {"If-Match: " + etag}).status;
    }
    // Every card of the address book by its URL: the names from a PROPFIND,
    // each card from a GET of its own.
    std::map<QString, Card> cards() {
        std::map<QString, Card> all;
        const Answer listing =
            run("PROPFIND", m_book,
                "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\">"
                "<d:prop><d:getetag/></d:prop></d:propfind>",
                {"Depth: 1", "Content-Type: application/xml; charset=utf-8"});
        EXPECT_EQ(listing.status, 207) << listing.body.toStdString();
        QXmlStreamReader xml(listing.body);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"href" ||
                xml.namespaceUri() != u"DAV:")
                continue;
            const QUrl url = m_book.resolved(QUrl(xml.readElementText().trimmed()));
            if (url.path() == m_book.path())
                continue;
            const Answer got = run("GET", url, {}, {});
            EXPECT_EQ(got.status, 200) << url.toString().toStdString();
            all[url.toString()] = Card{got.etag(), got.body};
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        return all;
    }

private:
    Answer run(const QByteArray& method, const QUrl& url, const QByteArray& body,
               const QList<QByteArray>& headers) {
        Answer a;
        // The credentials reach curl through a file of its options, the
        // body through a file too: neither shows in its arguments.
        const QString config = m_files.filePath(QStringLiteral("config"));
        const QString in = m_files.filePath(QStringLiteral("in"));
        const QString head = m_files.filePath(QStringLiteral("head"));
        const QString out = m_files.filePath(QStringLiteral("out"));
        QByteArray options;
        if (!m_user.isEmpty())
            options = "user = \"" + (m_user + u':' + m_password).toUtf8() + "\"\n";
        if (!write(config, options) || !write(in, body))
            return a;
        QStringList args = {QStringLiteral("--silent"),      QStringLiteral("--show-error"),
                            QStringLiteral("--config"),      config,
                            QStringLiteral("--request"),     QString::fromLatin1(method),
                            QStringLiteral("--dump-header"), head,
                            QStringLiteral("--output"),      out,
                            QStringLiteral("--write-out"),   QStringLiteral("%{http_code}")};
        for (const QByteArray& h : headers)
            args << QStringLiteral("--header") << QString::fromLatin1(h);
        if (!body.isEmpty())
            args << QStringLiteral("--data-binary") << QLatin1Char('@') + in;
        args << url.toString(QUrl::FullyEncoded);
        QProcess curl;
        curl.start(QStringLiteral("curl"), args);
        if (!curl.waitForFinished(30000)) {
            ADD_FAILURE() << "curl did not end";
            curl.kill();
            curl.waitForFinished();
            return a;
        }
        EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
        a.status = curl.readAllStandardOutput().trimmed().toInt();
        a.headers = read(head);
        a.body = read(out);
        return a;
    }
    static bool write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        const bool ok =
            f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
        EXPECT_TRUE(ok) << path.toStdString();
        return ok;
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QUrl m_book;
    QString m_user, m_password;
    QTemporaryDir m_files;
};

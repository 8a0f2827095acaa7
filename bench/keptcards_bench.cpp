// SPDX-License-Identifier: GPL-3.0-or-later
// What the kept cards cost: a phonebook of 100,000 contacts that all came in
// as vCards and keep their cards in the card store beside the phonebook
// file, each time against the same phonebook file without a store:
//  - BM_WholeProgramWithCards: the whole program in a new process (as
//    startup_bench's BM_WholeProgram), from its exec to the first paint of
//    the list (the "ratio" counter; aim: at most 1.3);
//  - BM_SaveWithCards: the phonebook loaded and its cards bound, one contact
//    edited, saved as the program saves it (the store's step before the
//    phonebook file, SavePhonebook, the store's step after it) against
//    SavePhonebook alone of the same edit (aim: at most 1.5);
//  - BM_ExportKeptCards: ExportVCards of the kept cards (exportSource, which
//    reads them from the store, timed too, and so is letting them go)
//    against ExportVCards of the same contacts without them (aim: at most 2);
//  - BM_EntriesWrittenAfterOneEdit: an import of 100,000 cards saved, one
//    contact edited and saved again: the entries the second save writes to
//    the store (aim: at most 1, not 100,000).
// The cards are those an address book writes: N, FN, ORG, two TELs, EMAIL,
// ADR, NOTE, UID and an X- property, a few hundred bytes each, most of them
// 3.0 and some 2.1 and 4.0. The fixture is made by the program's own import
// and save.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchprogram.h"
#include "core/cards/cardbook.h"
#include "core/cards/cardstore.h"
#include "core/exchange/vcard.h"
#include "core/model/phonebookfile.h"
#include "core/model/phonebooklist.h"
#include "core/model/statusreporter.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/apppaths.h"
#include "gui/mainwindow/mainwindow.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kContacts = 100000;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// One card as an address book or a phone writes it: 3.0 mostly, every
// tenth 2.1 (bare types, a quoted-printable note) and every tenth 4.0.
void appendSomeCard(std::string& out, std::mt19937& rng, int i) {
    static const char* first[] = {"Anna",  "Bernd",    "Claudia", "Dieter",  "Elisabeth",
                                  "Frank", "Gabriele", "Hans",    "Ingrid",  "Juergen",
                                  "Karin", "Lothar",   "Monika",  "Norbert", "Petra"};
    static const char* last[] = {"Mueller", "Schmidt", "Schneider", "Fischer", "Weber",
                                 "Meyer",   "Wagner",  "Becker",    "Schulz",  "Hoffmann",
                                 "Koch",    "Richter", "Klein",     "Wolf",    "Schroeder"};
    static const char* firms[] = {"Bauer & Soehne GmbH",  "Nordlicht Versicherung AG",
                                  "Stadtwerke Rheinfeld", "Cafe am Markt",
                                  "Hotel Seeblick",       "Kanzlei Roth",
                                  "Autohaus Lindner KG"};
    static const char* units[] = {"Vertrieb", "Einkauf", "Buchhaltung", "Empfang"};
    static const char* streets[] = {"Hauptstrasse", "Bahnhofstrasse", "Gartenweg",
                                    "Lindenallee",  "Am Schlossberg", "Kirchplatz"};
    static const char* towns[][2] = {{"10115", "Berlin"},
                                     {"80331", "Muenchen"},
                                     {"50667", "Koeln"},
                                     {"20095", "Hamburg"},
                                     {"70173", "Stuttgart"}};
    auto pick = [&rng](const auto& arr) { return std::string(arr[rng() % std::size(arr)]); };
    const std::string f = pick(first), l = pick(last), firm = pick(firms), unit = pick(units);
    const std::string street = pick(streets) + " " + std::to_string(1 + rng() % 200);
    const auto& town = towns[rng() % std::size(towns)];
    const std::string phone =
        "+49 " + std::to_string(30 + rng() % 970) + " " + std::to_string(1000000 + rng() % 9000000);
    const std::string mail = f + "." + l + "@example.de";
    char uid[40];
    std::snprintf(uid, sizeof uid, "4f1c%04x-%04x-4a2b-9c3d-%012x", static_cast<unsigned>(i >> 16),
                  static_cast<unsigned>(i & 0xFFFF), static_cast<unsigned>(rng()));
    const int kind = i % 10;
    if (kind == 3) {
        out += "BEGIN:VCARD\r\nVERSION:2.1\r\n";
        out += "N:" + l + ";" + f + ";;;\r\nFN:" + f + " " + l + "\r\n";
        out += "ORG:" + firm + ";" + unit + "\r\n";
        out += "TEL;WORK;VOICE:" + phone + "\r\nTEL;WORK;FAX:" + phone + "-9\r\n";
        out += "EMAIL;INTERNET:" + mail + "\r\n";
        out += "ADR;WORK:;;" + street + ";" + town[1] + ";;" + town[0] + ";Deutschland\r\n";
        out +=
            "NOTE;ENCODING=QUOTED-PRINTABLE:Kennengelernt auf der Messe, R=C3=BCckruf =\r\n"
            "am Vormittag\r\n";
        out += "X-IRMC-LUID:" + std::to_string(1000 + i) + "\r\nUID:" + uid + "\r\nEND:VCARD\r\n";
    } else if (kind == 7) {
        out += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
        out += "N:" + l + ";" + f + ";;;\r\nFN:" + f + " " + l + "\r\n";
        out += "ORG:" + firm + ";" + unit + "\r\n";
        out += "TEL;TYPE=work,voice;VALUE=uri:tel:" + phone + "\r\n";
        out += "TEL;TYPE=work,fax;VALUE=uri:tel:" + phone + "-9\r\n";
        out += "EMAIL;TYPE=work:" + mail + "\r\n";
        out += "ADR;TYPE=work:;;" + street + ";" + town[1] + ";;" + town[0] + ";Deutschland\r\n";
        out += "NOTE:Kennengelernt auf der Messe\\, Rueckruf am Vormittag\r\n";
        out += "X-ASSISTANT:Petra Koch\r\nUID:urn:uuid:" + std::string(uid) + "\r\nEND:VCARD\r\n";
    } else {
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        out += "N:" + l + ";" + f + ";;;\r\nFN:" + f + " " + l + "\r\n";
        out += "ORG:" + firm + ";" + unit + "\r\n";
        out += "TEL;TYPE=WORK,VOICE:" + phone + "\r\nTEL;TYPE=WORK,FAX:" + phone + "-9\r\n";
        out += "EMAIL;TYPE=INTERNET,WORK:" + mail + "\r\n";
        out += "ADR;TYPE=WORK:;;" + street + ";" + town[1] + ";;" + town[0] + ";Deutschland\r\n";
        out += "NOTE:Kennengelernt auf der Messe\\, Rueckruf am Vormittag\r\n";
        out += "X-ASSISTANT:Petra Koch\r\nUID:" + std::string(uid) + "\r\nEND:VCARD\r\n";
    }
}

QString writeVCardFile(const QString& fileName, int n) {
    std::string text;
    text.reserve(static_cast<size_t>(n) * 420);
    std::mt19937 rng(21);
    for (int i = 0; i < n; ++i)
        appendSomeCard(text, rng, i);
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        std::abort();
    return fileName;
}

using benchprogram::saveWithCards;

void writeSettings(const QString& fileName) {
    QFile ini(fileName);
    if (!ini.open(QIODevice::WriteOnly))
        std::abort();
    ini.write(
        "[Window]\r\nStatus=1\r\nTop=100\r\nLeft=100\r\nWidth=800\r\nHeight=600\r\n"
        "Arrangement=0\r\nAutoArrange=1\r\nToolbar=1\r\nStatusbar=1\r\nQuickfindbar=1\r\n");
}

// Two program folders of the same phonebook: "cards" with TELVA.TVD and its
// store as an import of the vCard file and a save left them, "plain" with a
// copy of TELVA.TVD alone; each with a TELVA.INI that starts in Large Icons.
struct Folders {
    QString vcf;
    QString cards, plain;
    QString tvd(const QString& folder) const { return folder + QStringLiteral("/TELVA.TVD"); }
};

// Copies a folder's phonebook (and its store, when it has one) to a new folder.
QString copyOf(const QString& from, const QString& name) {
    const QString to = workDir().filePath(name);
    QDir().mkpath(to);
    for (const QString& file : {QStringLiteral("TELVA.TVD"), QStringLiteral("TELVA.cards")}) {
        QFile::remove(to + u'/' + file);
        if (QFile::exists(from + u'/' + file) && !QFile::copy(from + u'/' + file, to + u'/' + file))
            std::abort();
    }
    return to;
}

const Folders& folders() {
    static Folders f;
    if (!f.vcf.isEmpty())
        return f;
    f.vcf = writeVCardFile(workDir().filePath(QStringLiteral("cards.vcf")), kContacts);
    f.cards = workDir().filePath(QStringLiteral("cards"));
    QDir().mkpath(f.cards);
    {
        PhonebookList list;
        CardBook cards;
        cards.setPhonebookFile(f.tvd(f.cards));
        NullStatusReporter quiet;
        ImportVCards(list, f.vcf, quiet, &cards);
        if (list.count() != kContacts || !list.hasCardKeys())
            std::abort();
        saveWithCards(list, cards, f.tvd(f.cards));
    }
    f.plain = workDir().filePath(QStringLiteral("plain"));
    QDir().mkpath(f.plain);
    if (!QFile::copy(f.tvd(f.cards), f.tvd(f.plain)))
        std::abort();
    writeSettings(f.cards + QStringLiteral("/TELVA.INI"));
    writeSettings(f.plain + QStringLiteral("/TELVA.INI"));
    return f;
}

// A phonebook loaded, and its cards bound when it has a store, as at start-up.
struct Loaded {
    PhonebookList list;
    CardBook cards;
    QString file;

    explicit Loaded(const QString& folder) : file(folder + QStringLiteral("/TELVA.TVD")) {
        NullStatusReporter quiet;
        LoadPhonebook(list, file, quiet);
        cards.setPhonebookFile(file);
        cards.bind(list, file);
    }
};

// The edit of one contact: its phone number, another one at each call.
void editOne(PhonebookList& list, int round) {
    const int row = list.count() / 2;
    const Contact c = *list.contactAt(row);
    const std::string phone = "+49 30 " + std::to_string(5550000 + round);
    list.setContact(row, Contact::make(c.name(), c.company(), phone, c.fax(), c.email(),
                                       c.address(), c.category()));
}

// ---- Start-up ----

// The program started in a new process (this benchmark again, see main());
// the time from before the spawn to the first paint of the list.
double startChild(const QString& folder, bool withCards) {
    const auto start = Clock::now();
    const std::optional<std::string> text = benchprogram::runSelf(
        {"keptcards_bench", "--whole-program", folder.toLocal8Bit().toStdString(),
         (folder + QStringLiteral("/TELVA.INI")).toLocal8Bit().toStdString(),
         std::to_string(kContacts), withCards ? "cards" : "plain"});
    long long painted = 0;
    if (!text || std::sscanf(text->c_str(), "%lld", &painted) != 1)
        std::abort();
    return static_cast<double>(painted - start.time_since_epoch().count()) / 1e6;
}

// The child: the program started as main.cpp starts it; prints when its
// list painted (steady clock), after checking that the list has its cards
// bound, or none.
int wholeProgramChild(int argc, char** argv) {
    if (argc < 6)
        return 2;
    QApplication qapp(argc, argv);
    AppPaths paths;
    paths.programDir = QString::fromLocal8Bit(argv[2]);
    paths.settingsFile = QString::fromLocal8Bit(argv[3]);
    const int n = std::atoi(argv[4]);
    const bool withCards = std::strcmp(argv[5], "cards") == 0;
    prepareApplication(qapp);
    auto app = startTelvario(paths);
    MainWindow& w = *app->mainWindow;
    benchprogram::showUntilPainted(w);
    const auto painted = Clock::now();
    if (w.list().count() != n)
        return 3;
    if (w.list().hasCardKeys() != withCards)
        return 4;
    std::printf("%lld\n", static_cast<long long>(painted.time_since_epoch().count()));
    std::fflush(stdout);
    w.close();
    app.reset();
    return 0;
}

void BM_WholeProgramWithCards(benchmark::State& state) {
    const Folders& f = folders();
    std::vector<double> plain, cards;
    // Each first in turn, so that neither always follows the other.
    bool cardsFirst = false;
    for (auto _ : state) {
        if (cardsFirst)
            cards.push_back(startChild(f.cards, true));
        plain.push_back(startChild(f.plain, false));
        if (!cardsFirst)
            cards.push_back(startChild(f.cards, true));
        cardsFirst = !cardsFirst;
        state.SetIterationTime(cards.back() / 1000);
    }
    state.counters["cards_ms"] = median(cards);
    state.counters["plain_ms"] = median(plain);
    state.counters["ratio"] = median(cards) / median(plain);
}

// ---- Save ----

void BM_SaveWithCards(benchmark::State& state) {
    const Folders& f = folders();
    Loaded cards(copyOf(f.cards, QStringLiteral("save-cards")));
    Loaded plain(copyOf(f.plain, QStringLiteral("save-plain")));
    if (!cards.list.hasCardKeys() || plain.list.hasCardKeys())
        std::abort();
    NullStatusReporter quiet;
    std::vector<double> cardsMs, plainMs, beforeMs, afterMs;
    int round = 0;
    for (auto _ : state) {
        ++round;
        editOne(plain.list, round);
        editOne(cards.list, round);
        // No dirty data of one save is left for the next one's syncs.
        ::sync();
        auto t = Clock::now();
        SavePhonebook(plain.list, plain.file, quiet);
        plainMs.push_back(msSince(t));
        ::sync();
        t = Clock::now();
        cards.cards.writeBeforeSave(cards.list);
        const double before = msSince(t);
        SavePhonebook(cards.list, cards.file, quiet);
        const auto after = Clock::now();
        cards.cards.writeAfterSave(cards.list);
        cardsMs.push_back(msSince(t));
        beforeMs.push_back(before);
        afterMs.push_back(msSince(after));
        state.SetIterationTime(cardsMs.back() / 1000);
    }
    state.counters["cards_ms"] = median(cardsMs);
    state.counters["plain_ms"] = median(plainMs);
    state.counters["before_ms"] = median(beforeMs);
    state.counters["after_ms"] = median(afterMs);
    state.counters["ratio"] = median(cardsMs) / median(plainMs);
}

// ---- Export ----

// How often `what` stands in the file.
int occurrences(const QString& fileName, const QByteArray& what) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    int n = 0;
    for (qsizetype at = bytes.indexOf(what); at >= 0; at = bytes.indexOf(what, at + 1))
        ++n;
    return n;
}

void BM_ExportKeptCards(benchmark::State& state) {
    const Folders& f = folders();
    Loaded loaded(f.cards);
    NullStatusReporter quiet;
    const QString plainOut = workDir().filePath(QStringLiteral("plain-out.vcf"));
    const QString keptOut = workDir().filePath(QStringLiteral("kept-out.vcf"));
    std::vector<double> keptMs, plainMs, sourceMs;
    for (auto _ : state) {
        auto t = Clock::now();
        ExportVCards(loaded.list, plainOut, quiet);
        plainMs.push_back(msSince(t));
        // As the export command makes it: the source and the cards it read
        // go before the clock stops.
        t = Clock::now();
        {
            const KeptCardSource source = loaded.cards.exportSource(loaded.list);
            sourceMs.push_back(msSince(t));
            ExportVCards(loaded.list, keptOut, quiet, source);
        }
        keptMs.push_back(msSince(t));
        state.SetIterationTime(keptMs.back() / 1000);
    }
    // Every card written whole: the properties the contacts have no room for are there.
    if (occurrences(keptOut, "\r\nNOTE") != kContacts)
        state.SkipWithError("the kept cards were not written");
    state.counters["kept_ms"] = median(keptMs);
    state.counters["source_ms"] = median(sourceMs);
    state.counters["plain_ms"] = median(plainMs);
    state.counters["ratio"] = median(keptMs) / median(plainMs);
}

// ---- Entries written by a save after one edit ----

// Each write of the store calls the seam once per entry written or deleted
// (1, 2, ...) and once more, last, for the placement: a write's entries are
// the count of its last call less one, and a new write starts again at 1.
struct WriteCount {
    size_t entries = 0;
    size_t writes = 0;
    size_t last = 0;
    void finishWrite() {
        if (last > 0) {
            entries += last - 1;
            ++writes;
        }
        last = 0;
    }
};
WriteCount g_count;

void countWrite(size_t done) {
    if (done == 1)
        g_count.finishWrite();
    g_count.last = done;
}

WriteCount countedSave(PhonebookList& list, CardBook& cards, const QString& file, double& ms) {
    g_count = {};
    setCardStoreWriteSeam(countWrite);
    const auto t = Clock::now();
    saveWithCards(list, cards, file);
    ms = msSince(t);
    setCardStoreWriteSeam(nullptr);
    g_count.finishWrite();
    return g_count;
}

void BM_EntriesWrittenAfterOneEdit(benchmark::State& state) {
    const Folders& f = folders();
    WriteCount first, second;
    double importMs = 0, firstMs = 0, secondMs = 0;
    for (auto _ : state) {
        const QString folder = workDir().filePath(QStringLiteral("edit"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/TELVA.TVD");
        PhonebookList list;
        CardBook cards;
        cards.setPhonebookFile(file);
        NullStatusReporter quiet;
        auto t = Clock::now();
        ImportVCards(list, f.vcf, quiet, &cards);
        importMs = msSince(t);
        first = countedSave(list, cards, file, firstMs);
        editOne(list, 1);
        second = countedSave(list, cards, file, secondMs);
    }
    state.counters["first_save_entries"] = static_cast<double>(first.entries);
    state.counters["second_save_entries"] = static_cast<double>(second.entries);
    state.counters["second_save_writes"] = static_cast<double>(second.writes);
    state.counters["import_ms"] = importMs;
    state.counters["first_save_ms"] = firstMs;
    state.counters["second_save_ms"] = secondMs;
}

BENCHMARK(BM_WholeProgramWithCards)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveWithCards)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportKeptCards)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntriesWrittenAfterOneEdit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && std::strcmp(argv[1], "--whole-program") == 0)
        return wholeProgramChild(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

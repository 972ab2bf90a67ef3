#pragma once
// Handhelds uploading to the terminal server while a desktop window works:
// the server answers from the same event loop the windows run in.  Apart
// from the windows' code, whose names would clash with the terminal's.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace vkt
{
class LoginSession;
}

class UploadLoad
{
  public:
    UploadLoad(vkt::LoginSession &session, const QString &folder);
    ~UploadLoad();
    bool Listen(QString *error);
    // The products the handhelds upload, in turn (before Start); by default
    // 500 codes of their own that no desktop job touches.
    void SetCodes(const QStringList &codes);
    // Each handheld uploads a line, waits for its answer, then 20 ms (a
    // scanner's pace, not a flood), until Stop().
    void Start(int handhelds);
    // Serves the event loop until every handheld has had its first answer
    // (its connection and the server's first batch are not the measure's),
    // then counts only the answers to uploads sent from now on.
    void Settle();
    void Stop();
    int Answers() const;
    int Failures() const;
    // How many of each handheld's uploads were acknowledged, the ones before
    // Settle() too (after Stop()).  Handheld h posts its lines as document
    // "U<h>".
    std::vector<int> Acknowledged() const;
    double Pct(double p) const; // of the answers' waits, ms; 1.0 the longest
    // The longest waits counted, longest first: which handheld, and when its
    // upload was sent and its answer read, on the upload timeline's clock.
    struct Wait {
        int handheld;
        long long sent, answered;
    };
    std::vector<Wait> Longest(size_t n) const;
    // The upload thread's sync of the log, in place of its own (before Start).
    void SetLogSync(std::function<bool(const QString &databaseFile)> sync);

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

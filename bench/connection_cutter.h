#pragma once
// The mixed-writes soak's --cut-every: a thread of its own that, at random
// moments, ends the program's connections to its PostgreSQL database as a
// server restart, a network fault or an administrator would: the server
// terminates one of the database's backends, or all of them.  Now and then,
// through a relay the program's connections pass, it arms one connection
// picked at random instead: the relay cuts it at its next COMMIT, right after
// the COMMIT went on to the server (or, once in four, without passing it
// on): the answer is lost, committed or not.  Once in three the server is
// then out of reach for a second (the relay refuses every connection), so
// that the program cannot look the COMMIT up either.
#include <QString>
#include <memory>

class ConnectionCutter
{
  public:
    // server: HOST:PORT:DB:USER[:PASSWORD] (the cutter's own connection goes
    // to DB); database: the program's, whose backends it ends.
    ConnectionCutter(const QString &server, const QString &database, int everyMs, unsigned seed);
    ~ConnectionCutter();
    // The port of the relay to the server, for the program's connections.
    int RelayPort() const;
    bool Start(QString *error);
    void Stop();

    int Rounds() const;         // moments of cutting
    int Terminated() const;     // backends the server terminated
    int AllRounds() const;      // moments that terminated every backend
    int CommitCuts() const;     // connections cut at COMMIT by the relay
    int CommitsDropped() const; // of those, COMMITs that never reached the server
    int OutOfReach() const;     // of those, cuts after which the server was out of reach

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

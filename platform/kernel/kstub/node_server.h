// Serves the layer's character devices to programs of other processes, as
// their nodes under /dev would: a program whose node access goes over the
// wire of node_protocol.h (the ID-ROM stand-in's kernel backend does)
// reaches the modules loaded in this process, and what the modules keep
// lives on from one program run to the next, as on the board.
//
// The layer's world is one thread's: the server answers on a thread of its
// own only while Serve's function runs, and the test's thread must not
// touch the layer meanwhile (it runs the program and waits for it).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kstub {

struct NodePath {
    std::string path; // "/dev/tagmem_din"
    unsigned major, minor;
};

class NodeServer {
  public:
    // Listens on a Unix socket at socketPath (a path of this machine).
    NodeServer(const std::string &socketPath, std::vector<NodePath> nodes);
    ~NodeServer();
    NodeServer(const NodeServer &) = delete;
    NodeServer &operator=(const NodeServer &) = delete;

    // Answers the nodes' clients while fn runs. A client's files still open
    // when it ends are closed, as its process's exit would.
    void Serve(const std::function<void()> &fn);

  private:
    std::string socketPath_;
    std::vector<NodePath> nodes_;
    int listen_ = -1;
};

} // namespace kstub

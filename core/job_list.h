#pragma once
// The doubly linked lists of fixed queue nodes and the worker step shared by the database and
// authentication queues: a head and a tail sentinel, nodes carry their own `next`/`prev` links. The
// owner's mutex guards them.

template <typename Node>
struct JobList {
    Node head{};
    Node tail{};
    void reset() {
        head.next = &tail;
        head.prev = nullptr;
        tail.prev = &head;
        tail.next = nullptr;
    }
    bool empty() const { return head.next == &tail; }
    Node* first() { return empty() ? nullptr : head.next; }
    void append(Node* j) {
        j->prev = tail.prev;
        j->next = &tail;
        tail.prev->next = j;
        tail.prev = j;
    }
    int count() const {
        int n = 0;
        for (const Node* j = head.next; j && j != &tail; j = j->next) ++n;
        return n;
    }
};

template <typename Node>
void JobList_unlink(Node* j) {
    if (j->prev) j->prev->next = j->next;
    if (j->next) j->next->prev = j->prev;
    j->next = j->prev = nullptr;
}

// Nodes per state (0 free, 1 waiting, 2 running, 3 done) over a queue's node array; the caller holds its
// lock.
struct JobQueueCounts {
    int free;
    int waiting;
    int running;
    int done;
};

template <typename Node>
JobQueueCounts JobQueue_countStates(const Node* nodes, int count) {
    JobQueueCounts c{};
    for (int i = 0; i < count; ++i) {
        switch (nodes[i].state) {
            case 0:
                ++c.free;
                break;
            case 1:
                ++c.waiting;
                break;
            case 2:
                ++c.running;
                break;
            default:
                ++c.done;
                break;
        }
    }
    return c;
}

// The four lists of one queue: every node is on exactly one of them.
template <typename Node>
struct JobLists {
    JobList<Node> free, waiting, running, done;
    void reset() {
        free.reset();
        waiting.reset();
        running.reset();
        done.reset();
    }
};

// Every waiting node may be taken.
struct JobQueue_anyReady {
    template <typename Node>
    bool operator()(const Node*, const JobLists<Node>&) const {
        return true;
    }
};

// A worker's take: the first waiting node that `ready` accepts moves to the running list (state 2) under
// `queueLock`. With none it waits up to `waitMs` on the queue's condition and gives null.
template <typename Node, typename Mutex, typename Cond, typename Ready = JobQueue_anyReady>
Node* JobQueue_takeWaiting(Mutex& queueLock, JobLists<Node>& lists, Mutex& condLock, Cond& cond, int waitMs,
                           Ready&& ready = Ready{}) {
    queueLock.lock();
    Node* j = nullptr;
    for (Node* c = lists.waiting.first(); c && c != &lists.waiting.tail; c = c->next)
        if (ready(static_cast<const Node*>(c), static_cast<const JobLists<Node>&>(lists))) {
            j = c;
            break;
        }
    if (j) {
        j->state = 2;
        JobList_unlink(j);
        lists.running.append(j);
    }
    queueLock.unlock();
    if (!j && waitMs > 0) {
        condLock.lock();
        cond.waitMs(condLock, waitMs);
        condLock.unlock();
    }
    return j;
}

// One step of a queue's worker thread, the same for every queue: takes a waiting node that `ready`
// accepts, runs `run(node)` on the calling thread without the queue lock (only this thread touches a
// running node), then moves the node to the done list (state 3) for the main loop's completion. 1 when a
// node ran, 0 when none was taken (after waiting up to `waitMs`).
template <typename Node, typename Mutex, typename Cond, typename Run, typename Ready = JobQueue_anyReady>
int JobQueue_workerStep(Mutex& queueLock, JobLists<Node>& lists, Mutex& condLock, Cond& cond, int waitMs,
                        Run&& run, Ready&& ready = Ready{}) {
    Node* j = JobQueue_takeWaiting(queueLock, lists, condLock, cond, waitMs, ready);
    if (!j) return 0;
    run(j);
    queueLock.lock();
    JobList_unlink(j);
    j->state = 3;
    lists.done.append(j);
    // A node that waited behind this one may be ready now.
    const bool more = !lists.waiting.empty();
    queueLock.unlock();
    if (more) cond.signal();
    return 1;
}

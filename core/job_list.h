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

// A worker's take: the first waiting node moves to the running list (state 2) under `queueLock`. With
// none waiting it waits up to `waitMs` on the queue's condition and gives null.
template <typename Node, typename Mutex, typename Cond>
Node* JobQueue_takeWaiting(Mutex& queueLock, JobLists<Node>& lists, Mutex& condLock, Cond& cond, int waitMs) {
    queueLock.lock();
    Node* j = lists.waiting.first();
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

// One step of a queue's worker thread, the same for every queue: takes a waiting node, runs `run(node)`
// on the calling thread without the queue lock (only this thread touches a running node), then moves the
// node to the done list (state 3) for the main loop's completion. 1 when a node ran, 0 when none waited
// (after waiting up to `waitMs`).
template <typename Node, typename Mutex, typename Cond, typename Run>
int JobQueue_workerStep(Mutex& queueLock, JobLists<Node>& lists, Mutex& condLock, Cond& cond, int waitMs,
                        Run&& run) {
    Node* j = JobQueue_takeWaiting(queueLock, lists, condLock, cond, waitMs);
    if (!j) return 0;
    run(j);
    queueLock.lock();
    JobList_unlink(j);
    j->state = 3;
    lists.done.append(j);
    queueLock.unlock();
    return 1;
}

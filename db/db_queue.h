#pragma once
// The queue's rule for which waiting job a worker may take (the queue itself is db/db_queue.cpp).

#include "core/job_list.h"
#include "db/db_services.h"

// The jobs of one account run one at a time, in the order they were queued: a waiting job may start
// only when no running job and no job queued before it belongs to the same account (account keys
// compare without case, as the database's collation does). Jobs without an account always may.
bool DB_noEarlierJobOfAccount(const DbJob* job, const JobLists<DbJob>& lists);

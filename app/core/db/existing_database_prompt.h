#pragma once

#include "db/job_database.h"

namespace cirrodesk {

// Asks the user, through the prompts interface, what to do with the database
// file already in the folder picked for the job database: use it, or cancel
// the relocation. Closing the prompt cancels; the other database is never
// adopted unasked and never overwritten from here.
QCoro::Task<JobDatabase::ExistingDatabaseChoice> askAboutExistingDatabaseWithPrompt(QString existingFile);

} // namespace cirrodesk

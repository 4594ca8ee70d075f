/*
 * Opens the store a URL names through its scheme, once the URL has passed the check.
 */
#include "ResultsStore.h"
#include "StoreSchemes.h"

std::unique_ptr<ResultsStore> openResultsStore(const std::string& url, StoreOpening opening) {
    const std::string problem = StoreSchemes::problem(url);
    if (!problem.empty()) throw StoreError(problem);
    return StoreSchemes::of(url)->open(url, opening);
}

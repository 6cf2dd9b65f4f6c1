#include "projects/version_control.hpp"

#include <git2.h>

#include <mutex>

#include "core/path.hpp"

namespace pocavel::projects {

namespace {

void init_once() {
    static std::once_flag once;
    // Never shut down: repositories are opened from any thread for the whole life of the process.
    std::call_once(once, [] { git_libgit2_init(); });
}

}  // namespace

struct VersionControl::Repository {
    git_repository* repo = nullptr;
    git_index* index = nullptr;
    std::string workdir;  // without the trailing slash
    ~Repository() {
        if (index != nullptr) git_index_free(index);
        if (repo != nullptr) git_repository_free(repo);
    }
};

VersionControl::VersionControl(std::string ceiling) : ceiling_(std::move(ceiling)) { init_once(); }

VersionControl::~VersionControl() = default;

std::shared_ptr<VersionControl::Repository> VersionControl::repository_of(const std::string& folder, bool& unreadable) {
    if (auto known = by_folder_.find(folder); known != by_folder_.end()) {
        unreadable = unreadable_[folder];
        return known->second;
    }
    std::shared_ptr<Repository> found;
    unreadable = false;
    git_repository* repo = nullptr;
    // The search stops at the ceiling's parent, so a repository at the home folder itself counts.
    const std::string above = path::parent(ceiling_);
    const int rc = git_repository_open_ext(&repo, folder.c_str(), 0, above.c_str());
    if (rc == 0) {
        const char* workdir = git_repository_workdir(repo);
        if (workdir == nullptr) {
            git_repository_free(repo);  // a bare repository has no working tree to keep anything in
        } else {
            std::string at(workdir);
            while (at.size() > 1 && at.ends_with('/')) at.pop_back();
            if (auto same = by_workdir_.find(at); same != by_workdir_.end()) {
                git_repository_free(repo);
                found = same->second;
            } else {
                found = std::make_shared<Repository>();
                found->repo = repo;
                found->workdir = at;
                if (git_repository_index(&found->index, repo) != 0) found->index = nullptr;
                by_workdir_[at] = found;
            }
        }
    } else if (rc != GIT_ENOTFOUND) {
        unreadable = true;
    }
    by_folder_[folder] = found;
    unreadable_[folder] = unreadable;
    return found;
}

bool VersionControl::keeps(const std::string& candidate) {
    bool unreadable = false;
    auto repository = repository_of(path::parent(candidate), unreadable);
    if (unreadable) return true;
    if (!repository) return false;
    if (repository->index == nullptr) return true;
    if (!path::starts_with_components(candidate, repository->workdir) || candidate.size() <= repository->workdir.size()) {
        return true;
    }
    // Relative to the working tree, with a slash so folder patterns ("build/") apply to it even when
    // it does not exist (a put-back).
    std::string relative = candidate.substr(repository->workdir.size() + 1) + "/";
    int ignored = 0;
    if (git_ignore_path_is_ignored(&ignored, repository->repo, relative.c_str()) != 0 || ignored == 0) return true;
    std::size_t at = 0;
    return git_index_find_prefix(&at, repository->index, relative.c_str()) == 0;
}

}  // namespace pocavel::projects

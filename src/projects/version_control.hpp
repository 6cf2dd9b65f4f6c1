#pragma once

#include <map>
#include <memory>
#include <string>

// Whether git keeps a folder, asked of the repository the folder lies in (libgit2, in-process).
namespace pocavel::projects {

class VersionControl {
public:
    // Repositories are looked for from a folder upwards, but never above `ceiling` (the home folder).
    explicit VersionControl(std::string ceiling);
    ~VersionControl();
    VersionControl(const VersionControl&) = delete;
    VersionControl& operator=(const VersionControl&) = delete;

    // Whether the folder `candidate` (absolute, canonical; it need not exist) is one a repository
    // keeps: it lies in a working tree, and the repository's ignore rules do not ignore it or its
    // index holds a file inside it. Outside every repository nothing is kept. A repository that
    // cannot be read keeps everything in it, since what it tracks is unknown.
    bool keeps(const std::string& candidate);

private:
    struct Repository;
    std::shared_ptr<Repository> repository_of(const std::string& folder, bool& unreadable);

    std::string ceiling_;
    std::map<std::string, std::shared_ptr<Repository>> by_folder_;  // null: in none
    std::map<std::string, std::shared_ptr<Repository>> by_workdir_;
    std::map<std::string, bool> unreadable_;
};

}  // namespace pocavel::projects

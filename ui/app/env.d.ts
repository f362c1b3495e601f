// Set by the build from the same setting as the host's security policy.
declare const __GLIMRA_RAG_HOST__: string;

// Placeholder so the test support library exists before its first source lands; delete it then.
